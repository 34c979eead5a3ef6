/*
 * Formats a log message with the process id, file, function and optional memory footprint, and
 * sends it to the system log at error or notice priority.
 */
#include "Common/Logging/ConsoleLog.h"

#include "Platform/ByteCountFormat.h"
#include "Platform/SystemLog.h"

QString ConsoleLog::entryText(qint32 processId, const QString& file, const QString& function,
                              const QString& message, std::optional<std::uint64_t> memory) {
    QString text = QStringLiteral("@[%1.%2.%3] ").arg(processId).arg(file, function);
    // The footprint is written in IEC byte units.
    if (memory) text += QLatin1Char('(') + iecByteCountString(*memory) + QStringLiteral(") ");
    return text + message;
}

void ConsoleLog::log(const QString& message, LogLevel level, const QString& function,
                     const QString& file, qint64 line, std::optional<std::uint64_t> memory) {
    const auto priority =
        level == LogLevel::error ? systemlog::Priority::error : systemlog::Priority::notice;
    systemlog::write(priority, entryText(processId_, file, function, message, memory), file, line,
                     function);
}
