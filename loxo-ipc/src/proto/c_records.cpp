/*
 * Converts loxo's C++ records into the C-layout records of the same names in the global namespace,
 * and back, field by field. Each to_c starts from a value-initialized C struct, copies fields and
 * casts enumerations to uint32_t. from_c rebuilds a TrustedSSID. The *_from_c functions check a
 * raw number before casting it, giving nullopt when it is out of range.
 */
#include "loxo/proto/c_records.hpp"

#include <algorithm>

namespace loxo {

::TrustedSSID to_c(const TrustedSSID& ssid) {
    ::TrustedSSID out{};
    out.len = ssid.len;
    // The whole ssid array is copied, not just len bytes.
    std::ranges::copy(ssid.ssid, out.ssid);
    return out;
}

::AppSettings to_c(const AppSettings& settings) {
    ::AppSettings out{};
    out.always_on = settings.always_on;
    out.operation_mode = static_cast<std::uint32_t>(settings.operation_mode);
    out.disable_for_wifi = settings.disable_for_wifi;
    out.disable_for_ethernet = settings.disable_for_ethernet;
    for (std::size_t i = 0; i < AppSettings::slots; ++i) {
        // Each of the slots entries is converted through the TrustedSSID overload.
        out.disable_for_networks[i] = to_c(settings.disable_for_networks[i]);
    }
    out.families = static_cast<std::uint32_t>(settings.families);
    return out;
}

::Account to_c(const Account& account) {
    ::Account out{};
    std::ranges::copy(account.registration, out.registration);
    std::ranges::copy(account.id, out.id);
    out.role = static_cast<std::uint32_t>(account.role);
    out.account_type = static_cast<std::uint32_t>(account.account_type);
    out.premium_data = account.premium_data;
    out.usage = account.usage;
    return out;
}

::LoxoStats to_c(const LoxoStats& stats) {
    // Positional initialization: this order must match the member order of ::LoxoStats.
    return {stats.loxo_is_on,     stats.time_since_handshake, stats.bytes_sent,
            stats.bytes_received, stats.estimated_latency_ms, stats.estimated_loss};
}

TrustedSSID from_c(const ::TrustedSSID& ssid) {
    TrustedSSID out;
    out.len = ssid.len;
    // As in to_c, every byte of the array is copied whatever len holds.
    std::copy(std::begin(ssid.ssid), std::end(ssid.ssid), out.ssid.begin());
    return out;
}

std::optional<OperationMode> operation_mode_from_c(std::uint32_t value) {
    // Any number up to LoxoWithDnsOverTls is accepted. For example, if that enumerator is 3, then
    // 0 to 3 convert and 4 gives nullopt.
    if (value > static_cast<std::uint32_t>(OperationMode::LoxoWithDnsOverTls)) return std::nullopt;
    return static_cast<OperationMode>(value);
}

std::optional<Families> families_from_c(std::uint32_t value) {
    // Families is checked the same way, with Full as its highest accepted number.
    if (value > static_cast<std::uint32_t>(Families::Full)) return std::nullopt;
    return static_cast<Families>(value);
}

}  // namespace loxo
