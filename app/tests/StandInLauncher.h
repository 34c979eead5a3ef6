#pragma once

// Launchers that the login item accepts, wherever the checkout lives. The login item refuses
// a launcher with a folder above it that another user could write to, and a build tree can
// well be under one (/tmp): so a test keeps its launchers in a private folder of its own,
// made in the first place that no other user can write to.

#include "Platform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// The first of `folder` and the folders above it that another user could write to or owns,
// as the login item judges them; empty when there is none.
inline QString openToOthers(const QString& folder) {
    QString current = folder;
    while (true) {
        struct stat info {};
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) ||
            (info.st_uid != 0 && info.st_uid != ::geteuid()))
            return current;
        if (current == QStringLiteral("/")) return {};
        current = QFileInfo(current).path();
    }
}

// A temporary folder that only this user can write to, nor any other user replace through a
// folder above it: beside the test program when no other user can write there, else in the
// user's runtime folder, cache or home. Removed with everything in it at the end.
class PrivateTestFolder {
  public:
    PrivateTestFolder() {
        const QString home = QDir::homePath();
        for (const QString& candidate :
             {QCoreApplication::applicationDirPath(), qEnvironmentVariable("XDG_RUNTIME_DIR"),
              home + QStringLiteral("/.cache"), home}) {
            const QString parent = QFileInfo(candidate).canonicalFilePath();
            if (parent.isEmpty()) continue;  // not there
            if (const QString open = openToOthers(parent); !open.isEmpty()) {
                failure_ += QStringLiteral("others can write to %1, above %2; ").arg(open, parent);
                continue;
            }
            folder_.emplace(parent + QStringLiteral("/tessaly-test-XXXXXX"));
            if (folder_->isValid()) return;
            failure_ += QStringLiteral("cannot make a folder in %1; ").arg(parent);
            folder_.reset();
        }
        failure_ = QStringLiteral("no private place for the test's files: ") + failure_;
    }

    // Says why there is no folder when there is none.
    testing::AssertionResult isValid() const {
        if (folder_) return testing::AssertionSuccess();
        return testing::AssertionFailure() << failure_.toStdString();
    }
    QString path() const { return folder_ ? folder_->path() : QString(); }

  private:
    std::optional<QTemporaryDir> folder_;
    QString failure_;
};

// The stand-in launcher of one test, where an installation puts it beside the application,
// <prefix>/libexec/<application>/kestrum for <prefix>/bin/<application>, in a private prefix;
// the login item takes the application to run from there for as long as it lives.
class StandInLauncher {
  public:
    StandInLauncher() {
        if (!prefix_.isValid()) return;
        LoginItem::setApplicationPathForTests(
            prefix_.path() + QStringLiteral("/bin/") +
            QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        placed_ = place();
    }
    ~StandInLauncher() { LoginItem::setApplicationPathForTests({}); }
    StandInLauncher(const StandInLauncher&) = delete;
    StandInLauncher& operator=(const StandInLauncher&) = delete;

    // Whether the launcher is in place; if not, why.
    testing::AssertionResult isPlaced() const {
        if (!prefix_.isValid()) return prefix_.isValid();
        if (!placed_) return testing::AssertionFailure() << "cannot place " << path().toStdString();
        return testing::AssertionSuccess();
    }
    QString path() const { return LoginItem::launcherExecutable(); }
    bool remove() const { return QFile::remove(path()); }

  private:
    // Folders and launcher that only their owner can write to.
    bool place() const {
        const QString launcher = path();
        const QString folder = QFileInfo(launcher).path();
        if (!QDir().mkpath(folder)) return false;
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        for (QString dir = folder; dir != prefix_.path(); dir = QFileInfo(dir).path())
            if (!QFile::setPermissions(dir, mode)) return false;
        QFile file(launcher);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write("#!/bin/sh\n");
        file.close();
        return file.setPermissions(mode);
    }

    PrivateTestFolder prefix_;
    bool placed_ = false;
};
