#pragma once

#include "Common/Logging/Logger.h"

// Sink that writes each message to the system log; errors as error entries.
class ConsoleLog final : public Logger {
  public:
    explicit ConsoleLog(qint32 processId) : processId_(processId) {}

    void flush() override {}
    void clear() override {}
    void log(const QString& message, LogLevel level, const QString& function, const QString& file,
             qint64 line, std::optional<std::uint64_t> memory) override;

    // "@[pid.file.function] message", with "(footprint) " before the message when known.
    static QString entryText(qint32 processId, const QString& file, const QString& function,
                             const QString& message, std::optional<std::uint64_t> memory);

  private:
    qint32 processId_;
};
