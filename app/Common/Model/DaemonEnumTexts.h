#pragma once

#include "Common/Model/DaemonEnums.h"

#include <QString>

// The application's English texts of the daemon's enumerations, as its log lines show
// them. Values outside an enumeration's range get its "Unrecognized ...!" text.

QString describeDaemonStatus(std::int64_t value);
QString describeIpcStatus(std::int64_t value);
QString describeOperationMode(std::int64_t value);
QString describeLoxoAccountType(std::int64_t value);

inline QString description(daemon_enums::DaemonStatus value) {
    return describeDaemonStatus(static_cast<std::int64_t>(value));
}
inline QString description(daemon_enums::IpcStatus value) {
    return describeIpcStatus(static_cast<std::int64_t>(value));
}
inline QString description(daemon_enums::OperationMode value) {
    return describeOperationMode(static_cast<std::int64_t>(value));
}
inline QString description(daemon_enums::LoxoAccountType value) {
    return describeLoxoAccountType(static_cast<std::int64_t>(value));
}
