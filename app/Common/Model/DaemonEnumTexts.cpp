#include "Common/Model/DaemonEnumTexts.h"

#include <array>
#include <string_view>

namespace {

// Text of `value` in a table indexed by value; a null entry or a value outside the table
// gives `unrecognized`.
template <std::size_t N>
QString lookUp(const std::array<const char*, N>& texts, std::uint32_t value,
               const char* unrecognized) {
    const char* text = value < N ? texts[value] : nullptr;
    return QString::fromUtf8(text ? text : unrecognized);
}

}  // namespace

QString describeDaemonStatus(DaemonStatus value) {
    static constexpr std::array<const char*, 12> kTexts{
        "IPCError: Unable to connect to Daemon",
        "Connected",
        "Disconnected",
        "Connecting",
        "Disconnecting",
        "Reconnecting (on error or network change)",
        "NoNetwork (no network was found)",
        "RegistrationMissing",
        "RegistrationInProgress",
        "DisabledForWiFi",
        "DisabledForEthernet",
        "DisabledForNetwork",
    };
    return lookUp(kTexts, value, "Unrecognized DaemonStatus!");
}

QString describeIpcStatus(IpcStatus value) {
    // registration_mismatch (4), storage_error (7) and the trusted-network codes (8, 9)
    // have no text of their own.
    static constexpr std::array<const char*, 11> kTexts{
        "Success",
        "Critical Error",
        "LoxoAPI Error",
        "Missing Registration",
        nullptr,
        "String Conversion Error",
        "Loxo Not Connected",
        nullptr,
        nullptr,
        nullptr,
        "Other Error",
    };
    return lookUp(kTexts, value, "Unrecognized IpcStatus!");
}

QString describeOperationMode(OperationMode value) {
    static constexpr std::array<const char*, 5> kTexts{
        "DNS over HTTPS",           "DNS over TLS",           "Loxo",
        "Loxo with DNS over HTTPS", "Loxo with DNS over TLS",
    };
    return lookUp(kTexts, value, "Unrecognized OperationMode!");
}

QString describeLoxoAccountType(LoxoAccountType value) {
    static constexpr std::array<const char*, 3> kTexts{"Free", "Loxo Limited", "Loxo Unlimited"};
    return lookUp(kTexts, value, "Unrecognized LoxoAccountType!");
}
