/*
 * Gives the log texts of the daemon's four enumerations. Each comes from its own constant table,
 * read through one shared lookup that falls back to an "Unrecognized ...!" text. A value that no
 * entry names, including the IPC statuses left out of their table, gets that fallback rather than
 * empty text.
 */
#include "Common/Model/DaemonEnumTexts.h"

#include "Common/Model/EnumTexts.h"

namespace {

// The text of `value` in its table, or `unrecognized` for a value the table does not name.
template <std::size_t N>
QString lookUp(const EnumTexts<std::uint32_t, N>& texts, std::uint32_t value,
               const char* unrecognized) {
    // text() returns an empty string for a value it does not name. No entry in these tables has
    // empty text, so an empty result can only mean a miss.
    const QString text = texts.text(value);
    return text.isEmpty() ? QString::fromLatin1(unrecognized) : text;
}

// Built at compile time by EnumTexts' consteval constructor, so naming a status twice stops the
// build.
constexpr EnumTexts<DaemonStatus, 12> kDaemonStatusTexts{{{
    {DAEMON_STATUS_IPC_ERROR, "IPCError: Unable to connect to Daemon"},
    {DAEMON_STATUS_CONNECTED, "Connected"},
    {DAEMON_STATUS_DISCONNECTED, "Disconnected"},
    {DAEMON_STATUS_CONNECTING, "Connecting"},
    {DAEMON_STATUS_DISCONNECTING, "Disconnecting"},
    {DAEMON_STATUS_RECONNECTING, "Reconnecting (on error or network change)"},
    {DAEMON_STATUS_NO_NETWORK, "NoNetwork (no network was found)"},
    {DAEMON_STATUS_REGISTRATION_MISSING, "RegistrationMissing"},
    {DAEMON_STATUS_REGISTRATION_IN_PROGRESS, "RegistrationInProgress"},
    {DAEMON_STATUS_DISABLED_FOR_WIFI, "DisabledForWiFi"},
    {DAEMON_STATUS_DISABLED_FOR_ETHERNET, "DisabledForEthernet"},
    {DAEMON_STATUS_DISABLED_FOR_NETWORK, "DisabledForNetwork"},
}}};

// registration_mismatch, storage_error and the trusted-network codes have no text of
// their own.
constexpr EnumTexts<IpcStatus, 7> kIpcStatusTexts{{{
    {IPC_STATUS_SUCCESS, "Success"},
    {IPC_STATUS_CRITICAL_ERROR, "Critical Error"},
    {IPC_STATUS_API_ERROR, "LoxoAPI Error"},
    {IPC_STATUS_MISSING_REGISTRATION, "Missing Registration"},
    {IPC_STATUS_STRING_CONVERSION_ERROR, "String Conversion Error"},
    {IPC_STATUS_LOXO_NOT_CONNECTED, "Loxo Not Connected"},
    {IPC_STATUS_OTHER_ERROR, "Other Error"},
}}};

// The three modes whose names contain Loxo are the ones isTunnelMode treats as tunnel modes.
constexpr EnumTexts<OperationMode, 5> kOperationModeTexts{{{
    {OPERATION_MODE_DNS_OVER_HTTPS, "DNS over HTTPS"},
    {OPERATION_MODE_DNS_OVER_TLS, "DNS over TLS"},
    {OPERATION_MODE_LOXO, "Loxo"},
    {OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS, "Loxo with DNS over HTTPS"},
    {OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS, "Loxo with DNS over TLS"},
}}};

constexpr EnumTexts<LoxoAccountType, 3> kAccountTypeTexts{{{
    {LOXO_ACCOUNT_TYPE_FREE, "Free"},
    {LOXO_ACCOUNT_TYPE_LIMITED, "Loxo Limited"},
    {LOXO_ACCOUNT_TYPE_UNLIMITED, "Loxo Unlimited"},
}}};

}  // namespace

// For example, a status that none of the twelve entries names returns "Unrecognized
// DaemonStatus!".
QString describeDaemonStatus(DaemonStatus value) {
    return lookUp(kDaemonStatusTexts, value, "Unrecognized DaemonStatus!");
}

// An IPC status outside the seven named ones, such as a registration mismatch or a storage error,
// returns "Unrecognized IpcStatus!".
QString describeIpcStatus(IpcStatus value) {
    return lookUp(kIpcStatusTexts, value, "Unrecognized IpcStatus!");
}

QString describeOperationMode(OperationMode value) {
    return lookUp(kOperationModeTexts, value, "Unrecognized OperationMode!");
}

QString describeLoxoAccountType(LoxoAccountType value) {
    return lookUp(kAccountTypeTexts, value, "Unrecognized LoxoAccountType!");
}
