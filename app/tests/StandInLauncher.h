#pragma once

#include "Platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
