#pragma once

#include <QString>

// The system log (the systemd journal). Safe to call from any thread.
namespace systemlog {

enum class Priority { error = 3, notice = 5, info = 6 };

// One entry with its priority, message and the code location it came from.
void write(Priority priority, const QString& message, const QString& codeFile, qint64 codeLine,
           const QString& codeFunction);

}  // namespace systemlog
