#pragma once

#include <QString>

#include <optional>

enum class LogLevel { verbose, info, error };

// "verbose", "info" or "error".
QString rawValue(LogLevel level);
// Exactly one of the three raw values (letter case counts), else none.
std::optional<LogLevel> logLevelFromRawValue(const QString& text);
