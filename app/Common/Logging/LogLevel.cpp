#include "Common/Logging/LogLevel.h"

QString rawValue(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return QStringLiteral("verbose");
        case LogLevel::info:
            return QStringLiteral("info");
        case LogLevel::error:
            return QStringLiteral("error");
    }
    return {};
}

std::optional<LogLevel> logLevelFromRawValue(const QString& text) {
    for (LogLevel level : {LogLevel::verbose, LogLevel::info, LogLevel::error})
        if (rawValue(level) == text) return level;
    return std::nullopt;
}
