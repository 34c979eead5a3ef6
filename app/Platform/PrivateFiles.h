#pragma once

#include <QByteArrayView>
#include <QString>

// Files and folders that only their owner may read (log files hold private details).

// Creates the directory and its missing parents, new ones with mode 0700.
bool makePrivateDirectory(const QString& path);

// Replaces the file's contents as one step: writes a new file of mode 0600 beside it and
// renames it into place, so a reader sees either the old or the new contents.
bool replaceFileContents(const QString& path, QByteArrayView bytes);
