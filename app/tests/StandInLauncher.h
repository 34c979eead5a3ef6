#pragma once

#include "Platform/LoginItem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Why no launcher beside the test programs could ever be accepted: a folder above them that
// another user could write to (a checkout under /tmp, say); empty when there is none. Tests
// that need an accepted launcher skip with this reason instead of failing on the checkout.
inline QString unsafeTestTree() {
    QString current = QCoreApplication::applicationDirPath();
    while (true) {
        struct stat info {};
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) ||
            (info.st_uid != 0 && info.st_uid != ::geteuid()))
            return QStringLiteral("others can write to %1, above the test programs").arg(current);
        if (current == QStringLiteral("/")) return {};
        current = QFileInfo(current).path();
    }
}

// The tests of one program share the stand-in launcher beside it, and ctest runs them in
// parallel processes. A test that relies on the launcher being there holds this lock
// shared while it runs (placing it again does it no harm); one that takes the launcher
// away holds it exclusive. Gives up after `patience`, and then held() is false.
class StandInLauncherLock {
  public:
    enum class Use { shared, exclusive };

    explicit StandInLauncherLock(Use use,
                                 std::chrono::milliseconds patience = std::chrono::seconds(20))
        : fd_(::open(QFile::encodeName(QCoreApplication::applicationFilePath() +
                                       QStringLiteral(".launcher-lock"))
                         .constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        const QDeadlineTimer deadline(patience);
        const int operation = (use == Use::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        while (fd_ >= 0 && !held_ && !deadline.hasExpired()) {
            held_ = ::flock(fd_, operation) == 0;
            if (!held_) QThread::msleep(10);
        }
    }
    ~StandInLauncherLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StandInLauncherLock(const StandInLauncherLock&) = delete;
    StandInLauncherLock& operator=(const StandInLauncherLock&) = delete;

    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// The login item names only a launcher that is there: puts a stand-in where an installation
// puts the launcher beside this program, in folders that only their owner can write to.
// False when it could not.
inline bool placeStandInLauncher() {
    const QString path = LoginItem::launcherExecutable();
    const QFileInfo folder(QFileInfo(path).path());
    if (!QDir().mkpath(folder.filePath())) return false;
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const QString& dir : {folder.path(), folder.filePath()})
        if (!QFile::setPermissions(dir, mode)) return false;
    QFile launcher(path);
    if (!launcher.open(QIODevice::WriteOnly)) return false;
    launcher.write("#!/bin/sh\n");
    launcher.close();
    return launcher.setPermissions(mode);
}
