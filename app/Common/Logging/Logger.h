#pragma once

#include "Common/Logging/LogLevel.h"

#include <QString>

#include <cstdint>
#include <optional>

// A destination of log messages. Sinks are called from any thread.
class Logger {
  public:
    virtual ~Logger() = default;
    // Writes out whatever the sink holds in memory; returns when that is done.
    virtual void flush() = 0;
    // Drops whatever the sink holds in memory.
    virtual void clear() = 0;
    // One message. `function` and `file` are short names; `memory` is the process's
    // physical footprint in bytes, when known.
    virtual void log(const QString& message, LogLevel level, const QString& function,
                     const QString& file, qint64 line, std::optional<std::uint64_t> memory) = 0;
};
