/*
 * Converts log levels to their raw texts and back through one table; text that matches no entry
 * exactly gives no level.
 */
#include "Common/Logging/LogLevel.h"

#include "Common/Model/EnumTexts.h"

namespace {

constexpr EnumTexts<LogLevel, 3> kRawValues{
    {{{LogLevel::verbose, "verbose"}, {LogLevel::info, "info"}, {LogLevel::error, "error"}}}};

}  // namespace

QString rawValue(LogLevel level) {
    return kRawValues.text(level);
}

std::optional<LogLevel> logLevelFromRawValue(const QString& text) {
    return kRawValues.value(text);
}
