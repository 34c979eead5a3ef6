/*
 * Maps an operation mode to a Loxo flag plus a DNS transport, builds length-checked trusted
 * network names, and manages AppSettings' fixed array of trusted slots. A slot whose len is zero
 * counts as free. Adding fills the first free slot, removing clears the first equal slot, and
 * trusted_networks lists the used slots in array order as byte vectors.
 */
#include <algorithm>
#include <cstring>

#include "loxo/proto/settings.hpp"

namespace loxo {

ModeComponents components(OperationMode mode) {
    switch (mode) {
        case OperationMode::DnsOverHttps:
            return {false, DnsTransport::Https};
        case OperationMode::DnsOverTls:
            return {false, DnsTransport::Tls};
        case OperationMode::Loxo:
            return {true, DnsTransport::None};
        case OperationMode::LoxoWithDnsOverHttps:
            return {true, DnsTransport::Https};
        case OperationMode::LoxoWithDnsOverTls:
            return {true, DnsTransport::Tls};
    }
    // Reached only for a value outside the enumerators.
    return {false, DnsTransport::None};  // not a mode: neither tunnel nor transport
}

// Refuses names longer than capacity with too_long. A shorter name fills the front of the array
// and leaves the rest as a default TrustedSSID has it.
tarn::Expected<TrustedSSID, std::string_view> TrustedSSID::try_from(
    std::span<const std::uint8_t> name) {
    if (name.size() > capacity) return tarn::Unexpected{too_long};
    TrustedSSID ssid;
    ssid.len = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), ssid.ssid.begin());
    return ssid;
}

// Takes the string's bytes as they are, without checking any encoding.
tarn::Expected<TrustedSSID, std::string_view> TrustedSSID::try_from(std::string_view name) {
    return try_from(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

// Starts in Loxo mode; every other field keeps its default.
AppSettings AppSettings::initial() {
    AppSettings settings;
    settings.operation_mode = OperationMode::Loxo;
    return settings;
}

std::vector<std::vector<std::uint8_t>> AppSettings::trusted_networks() const {
    std::vector<std::vector<std::uint8_t>> names;
    for (const TrustedSSID& slot : disable_for_networks) {
        if (slot.len == 0) continue;
        // A length beyond the array, which only a faulty peer sends, is cut
        // to the bytes that exist.
        const std::size_t len = std::min<std::size_t>(slot.len, TrustedSSID::capacity);
        names.emplace_back(slot.ssid.begin(), slot.ssid.begin() + len);
    }
    return names;
}

// Returns false for an over-long entry or when no slot is free. Otherwise the entry is copied into
// the lowest-index free slot.
bool AppSettings::add_trusted_network(const TrustedSSID& network) {
    if (network.len > TrustedSSID::capacity) return false;
    const auto slot = std::ranges::find(disable_for_networks, 0, &TrustedSSID::len);
    if (slot == disable_for_networks.end()) return false;
    *slot = network;
    return true;
}

// Finds the match with TrustedSSID's equality and clears only the first one, which frees that
// slot.
bool AppSettings::remove_trusted_network(const TrustedSSID& network) {
    const auto slot = std::ranges::find(disable_for_networks, network);
    if (slot == disable_for_networks.end()) return false;
    *slot = TrustedSSID{};
    return true;
}

}  // namespace loxo
