#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The newest part of a log file that someone else writes, read so that nothing planted in
// its place can hang or harm the reader: only a regular file with no other link to it is
// read (no symbolic link, no FIFO, no device), it is opened without blocking, and at most
// its last `maxBytes` are read, starting after the first line break in them when the file
// is cut. None when the file is missing, unreadable or refused.
std::optional<QByteArray> readFileTail(const QString& path, qint64 maxBytes);
