#pragma once

#include <cstdint>

// The daemon's enumerations with their wire values, as the client library defines them.
// Kept in one place so that the library's own declarations can replace these.
namespace daemon_enums {

enum class DaemonStatus : std::int32_t {
    IPCError = 0,
    Connected = 1,
    Disconnected = 2,
    Connecting = 3,
    Disconnecting = 4,
    Reconnecting = 5,
    NoNetwork = 6,
    RegistrationMissing = 7,
    RegistrationInProgress = 8,
    DisabledForWiFi = 9,
    DisabledForEthernet = 10,
    DisabledForNetwork = 11,
};

enum class IpcStatus : std::int32_t {
    success = 0,
    critical_error = 1,
    api_error = 2,
    missing_registration = 3,
    registration_mismatch = 4,
    string_conversion_error = 5,
    loxo_not_connected = 6,
    storage_error = 7,
    trusted_s_s_i_d_limit_reached = 8,
    trusted_s_s_i_d_not_found = 9,
    other_error = 10,
};

enum class OperationMode : std::int32_t {
    DnsOverHttps = 0,
    DnsOverTls = 1,
    Loxo = 2,
    LoxoWithDnsOverHttps = 3,
    LoxoWithDnsOverTls = 4,
};

enum class LoxoAccountType : std::int32_t {
    free = 0,
    limited = 1,
    unlimited = 2,
};

}  // namespace daemon_enums
