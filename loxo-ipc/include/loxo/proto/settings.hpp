// The daemon's settings and the values they are made of.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loxo/proto/json.hpp"
#include "tarn/expected.h"

namespace loxo {

enum class OperationMode : std::uint32_t {
    DnsOverHttps,
    DnsOverTls,
    Loxo,
    LoxoWithDnsOverHttps,
    LoxoWithDnsOverTls,
};

// Content-filter mode.
enum class Families : std::uint32_t { Off, Malware, Full };

// DNS transport codes of OperationMode components.
enum class DnsTransport : std::uint8_t { Https = 0, Tls = 1, None = 2 };

struct ModeComponents {
    bool tunnel;
    DnsTransport dns_transport;
    bool operator==(const ModeComponents&) const = default;
};
ModeComponents components(OperationMode mode);

// One trusted Wi-Fi network name: the first `len` bytes of `ssid`.
struct TrustedSSID {
    static constexpr std::size_t capacity = 32;
    static constexpr std::string_view too_long = "SSIDs are at most 32 bytes long";

    std::uint8_t len = 0;
    std::array<std::uint8_t, capacity> ssid{};

    // The record for a network name, zero-padded; fails with `too_long`.
    static tarn::Expected<TrustedSSID, std::string_view> try_from(
        std::span<const std::uint8_t> name);
    static tarn::Expected<TrustedSSID, std::string_view> try_from(std::string_view name);

    bool operator==(const TrustedSSID&) const = default;
};

struct AppSettings {
    static constexpr std::size_t slots = 10;

    bool always_on = false;
    OperationMode operation_mode = OperationMode::DnsOverHttps;
    bool disable_for_wifi = false;
    bool disable_for_ethernet = false;
    std::array<TrustedSSID, slots> disable_for_networks{};
    Families families = Families::Off;

    // Settings of a fresh start. A default-constructed value is all zero, as
    // delivered when an answer carried no settings.
    static AppSettings initial();

    // Names of the trusted networks in slot order. A slot whose length claims
    // more than 32 bytes gives its 32 bytes.
    std::vector<std::vector<std::uint8_t>> trusted_networks() const;
    // Stores the network in the first empty slot; false when it is too long
    // or no slot is free.
    bool add_trusted_network(const TrustedSSID& network);
    // Empties the first slot equal to the network; false when none is.
    bool remove_trusted_network(const TrustedSSID& network);

    bool operator==(const AppSettings&) const = default;
};

std::string_view debug_name(OperationMode mode);
std::string_view debug_name(Families families);
std::string to_debug_string(const TrustedSSID& ssid);
// The one-line text that the command-line client prints; also the debug text.
std::string to_display_string(const AppSettings& settings);
std::string to_debug_string(const AppSettings& settings);

void serialize(std::string& out, OperationMode mode);
void serialize(std::string& out, Families families);
void serialize(std::string& out, const TrustedSSID& ssid);
void serialize(std::string& out, const AppSettings& settings);
void deserialize(json::Reader& in, OperationMode& mode);
void deserialize(json::Reader& in, Families& families);
void deserialize(json::Reader& in, TrustedSSID& ssid);
void deserialize(json::Reader& in, AppSettings& settings);

}  // namespace loxo
