/*
 * Simulates the daemon's state in memory and turns each request into an answer plus the ordered
 * states to announce after it. handle() checks registration, updates registration, protection or
 * settings, and then command() runs path() from the last announced status_ to target(). After
 * construction status_ moves only when the caller feeds each listed state back through announce(),
 * which also starts and clears the connection clock that stats() and account() derive their
 * figures from.
 */
#include "daemon_state.hpp"

#include <unistd.h>

#include <cstdio>
#include <variant>

namespace loxo::devd {
namespace {

using Kind = IpcRequest::Kind;
using Clock = std::chrono::steady_clock;

// Connecting and Reconnecting count as up, so leaving either for a non-connected target passes
// through Disconnecting.
bool protection_up(DaemonStatus s) {
    return s == DaemonStatus::Connected || s == DaemonStatus::Connecting ||
           s == DaemonStatus::Reconnecting;
}

// The states a change from `from` to `to` passes through, `from` itself left out.
std::vector<DaemonStatus> path(DaemonStatus from, DaemonStatus to, bool reconnect) {
    std::vector<DaemonStatus> steps;
    // Worked cases: Disconnected to Connected gives [Connecting, Connected]; Connected to
    // Connected with reconnect gives [Reconnecting, Connected]; Connected to DisabledForWiFi gives
    // [Disconnecting, DisabledForWiFi].
    if (to == DaemonStatus::Connected) {
        if (!protection_up(from)) {
            steps.push_back(DaemonStatus::Connecting);
        } else if (reconnect) {
            steps.push_back(DaemonStatus::Reconnecting);
        }
    } else if (protection_up(from)) {
        steps.push_back(DaemonStatus::Disconnecting);
    }
    steps.push_back(to);
    // Connected to Connected without reconnect, or Disconnected to Disconnected, ends up empty
    // here, which means there is nothing to announce.
    if (steps.front() == from) steps.erase(steps.begin());
    return steps;
}

std::string host_name() {
    char name[256] = {};
    // Passing one byte less leaves the last zero-filled byte untouched, so a truncated name stays
    // terminated; a failure or an empty name falls back to a fixed label.
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "Development machine";
    return name;
}

void append_device(std::string& out, std::string_view id, std::string_view type,
                   std::optional<std::string_view> name, std::optional<std::string_view> model,
                   bool active) {
    // Expects out to start as the opening bracket alone: size one means no device yet, so only the
    // first object has no leading comma. A missing name or model is left out of the object.
    out += out.size() == 1 ? "{" : ",{";
    out += "\"id\":";
    json::serialize(out, id);
    out += ",\"type\":";
    json::serialize(out, type);
    if (name) {
        out += ",\"name\":";
        json::serialize(out, *name);
    }
    if (model) {
        out += ",\"model\":";
        json::serialize(out, *model);
    }
    out += ",\"active\":";
    json::serialize(out, active);
    out += '}';
}

}  // namespace

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
    std::string out;
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
        out += hex;
    }
    return out;
}

// The generator is seeded once here and feeds every new_uuid(). An account id is always made; a
// registration id is made only when starting registered.
DaemonState::DaemonState(StartState start)
    : random_(std::random_device{}()),
      registered_(start.registered),
      account_type_(start.account_type),
      status_(start.registered ? DaemonStatus::Disconnected : DaemonStatus::RegistrationMissing) {
    account_id_ = new_uuid();
    if (registered_) registration_ = new_uuid();
}

void DaemonState::announce(DaemonStatus status) {
    status_ = status;
    if (status == DaemonStatus::Connected) {
        // Set only on the first Connected, so Reconnecting then Connected keeps the original
        // start; it is cleared once a state other than Connecting, Connected or Reconnecting is
        // announced.
        if (!connected_since_) connected_since_ = Clock::now();
    } else if (!protection_up(status)) {
        connected_since_.reset();
    }
}

DaemonStatus DaemonState::target() const {
    // Precedence: missing registration beats protection off, which beats the Wi-Fi switch, which
    // beats a trusted-network match with the fixed pretend network name; only then is Connected
    // the target.
    if (!registered_) return DaemonStatus::RegistrationMissing;
    if (!protection_on_) return DaemonStatus::Disconnected;
    if (settings_.disable_for_wifi) return DaemonStatus::DisabledForWiFi;
    const TrustedSSID here = *TrustedSSID::try_from(kWifiName);
    for (const TrustedSSID& slot : settings_.disable_for_networks) {
        if (slot == here) return DaemonStatus::DisabledForNetwork;
    }
    return DaemonStatus::Connected;
}

std::vector<DaemonStatus> DaemonState::transitions(bool fresh_connection) const {
    return path(status_, target(), fresh_connection);
}

Outcome DaemonState::command(IpcStatus status, bool fresh_connection) const {
    // A failure lists no states; a success lists those from the last announced state to the
    // target, none when they already match and no reconnect is forced.
    if (status != IpcStatus::Success) return {IpcResponse{status}, {}};
    return {IpcResponse{status}, transitions(fresh_connection)};
}

Outcome DaemonState::registration() {
    // Worked case: unregistered from RegistrationMissing gives [RegistrationInProgress,
    // Disconnected]. Re-registering while Connected with protection on gives [Disconnecting,
    // RegistrationInProgress, Disconnected, Connecting, Connected].
    std::vector<DaemonStatus> steps = path(status_, DaemonStatus::RegistrationInProgress, false);
    registered_ = true;
    // Each call makes a fresh id, so registering again changes the account's registration and the
    // first device's id.
    registration_ = new_uuid();
    steps.push_back(DaemonStatus::Disconnected);
    for (DaemonStatus s : path(DaemonStatus::Disconnected, target(), false)) steps.push_back(s);
    return {IpcResponse{IpcStatus::Success}, std::move(steps)};
}

Outcome DaemonState::add_trusted(const TrustedSSID& ssid) {
    if (ssid.len == 0 || ssid.len > TrustedSSID::capacity) return command(IpcStatus::OtherError);
    for (const TrustedSSID& slot : settings_.disable_for_networks) {
        if (slot == ssid) return command(IpcStatus::Success);
    }
    if (!settings_.add_trusted_network(ssid)) return command(IpcStatus::TrustedSSIDLimitReached);
    return command(IpcStatus::Success);
}

Outcome DaemonState::remove_trusted(const TrustedSSID& ssid) {
    if (!settings_.remove_trusted_network(ssid)) return command(IpcStatus::TrustedSSIDNotFound);
    return command(IpcStatus::Success);
}

Outcome DaemonState::handle(const IpcRequest& request) {
    const IpcRequest::Payload& payload = request.payload();
    const Kind kind = request.kind();
    // These kinds answer MissingRegistration while unregistered; NewRegistration, the status
    // query, settings and the setters stay usable before registering.
    const bool needs_registration = kind == Kind::DeleteRegistration || kind == Kind::RotateKeys ||
                                    kind == Kind::Connect || kind == Kind::Disconnect ||
                                    kind == Kind::Reconnect || kind == Kind::GetLoxoStats ||
                                    kind == Kind::GetAccount || kind == Kind::GetDevices;
    if (needs_registration && !registered_) return command(IpcStatus::MissingRegistration);

    switch (kind) {
        case Kind::NewRegistration:
            return registration();
        case Kind::DeleteRegistration:
            registered_ = false;
            protection_on_ = false;
            registration_ = {};
            return command(IpcStatus::Success);
        case Kind::RotateKeys:
            // A forced fresh connection only matters when the target is Connected and protection
            // is already up.
            return command(IpcStatus::Success, true);
        case Kind::Connect:
            protection_on_ = true;
            return command(IpcStatus::Success);
        case Kind::Disconnect:
            protection_on_ = false;
            return command(IpcStatus::Success);
        case Kind::Reconnect:
            if (!protection_on_) return command(IpcStatus::LoxoNotConnected);
            return command(IpcStatus::Success, true);
        case Kind::GetLoxoStats:
            return {IpcResponse{stats()}, {}};
        case Kind::GetDaemonStatus:
            return {IpcResponse{status_}, {}};
        case Kind::SetMode: {
            const auto mode = std::get<OperationMode>(payload);
            // Only an actual mode change forces a reconnect; setting the same mode again lists
            // nothing when already at the target.
            const bool changed = mode != settings_.operation_mode;
            settings_.operation_mode = mode;
            return command(IpcStatus::Success, changed);
        }
        case Kind::SetAlwaysOn:
            // The always-on setting also switches protection itself, so it connects or disconnects
            // at once.
            settings_.always_on = protection_on_ = std::get<bool>(payload);
            return command(IpcStatus::Success);
        case Kind::SetDisableWiFi:
            settings_.disable_for_wifi = std::get<bool>(payload);
            return command(IpcStatus::Success);
        case Kind::SetDisableEthernet:
            settings_.disable_for_ethernet = std::get<bool>(payload);
            return command(IpcStatus::Success);
        case Kind::SetTrustedSSID:
            return add_trusted(std::get<TrustedSSID>(payload));
        case Kind::ClearTrustedSSID:
            return remove_trusted(std::get<TrustedSSID>(payload));
        case Kind::GetDnsLogs:
            return {IpcResponse{std::string("[]")}, {}};
        case Kind::GetAppSettings:
            return {IpcResponse{settings_}, {}};
        case Kind::GetAccount:
            return {IpcResponse{account()}, {}};
        case Kind::ResetSettings:
            settings_ = AppSettings::initial();
            protection_on_ = settings_.always_on;
            return command(IpcStatus::Success);
        case Kind::GetDevices:
            return {IpcResponse{devices()}, {}};
        case Kind::GetNetworkInfo:
            return {IpcResponse{network_info()}, {}};
        case Kind::SetFamiliesMode:
            settings_.families = std::get<Families>(payload);
            return command(IpcStatus::Success);
    }
    return command(IpcStatus::OtherError);
}

LoxoStats DaemonState::stats() const {
    LoxoStats s;
    // On only while announced Connected in a mode with a tunnel component; otherwise every field
    // keeps its LoxoStats default.
    s.loxo_is_on = status_ == DaemonStatus::Connected &&
                   components(settings_.operation_mode).tunnel && connected_since_.has_value();
    if (!s.loxo_is_on) return s;
    // All figures grow from elapsed milliseconds: after 125000 ms the handshake age is 125 % 120 =
    // 5 s, sent is 2875000 bytes and received 22625000.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *connected_since_)
            .count();
    s.time_since_handshake = ms / 1000 % 120;  // a new handshake every two minutes
    s.bytes_sent = static_cast<std::uint64_t>(ms) * 23;
    s.bytes_received = static_cast<std::uint64_t>(ms) * 181;
    s.estimated_latency_ms = 24;
    s.estimated_loss = 0.001f;
    return s;
}

Account DaemonState::account() const {
    const LoxoStats s = stats();
    Account a;
    a.registration = registration_;
    a.id = account_id_;
    a.role = LoxoAccountRole::Parent;
    a.account_type = account_type_;
    // Only limited accounts get a data allowance; usage is zero whenever stats() reports
    // protection off.
    a.premium_data = account_type_ == LoxoAccountType::Limited ? 50'000'000'000ULL : 0;
    a.usage = s.bytes_sent + s.bytes_received;
    return a;
}

std::string DaemonState::devices() const {
    std::string out = "[";
    append_device(out, uuid_text(registration_), "desktop", host_name(), "Development machine",
                  true);
    append_device(out, "6f1c2a4e-1d2b-4c8e-9a51-2f3e4d5c6b7a", "phone", "Phone", "iPhone15,2",
                  true);
    append_device(out, "0b9e8d7c-6a5b-4f3e-8d2c-1b0a9f8e7d6c", "tablet", std::nullopt, std::nullopt,
                  false);
    out += ']';
    return out;
}

std::string DaemonState::network_info() const {
    std::string out = "Network: Wi-Fi \"";
    out += kWifiName;
    out += "\"\nPublic address: 192.0.2.10\nData centre: DEV\nProtection: ";
    out += debug_name(status_);
    return out;
}

DaemonState::Uuid DaemonState::new_uuid() {
    Uuid id;
    // Each 64-bit draw fills eight bytes, lowest byte first, so two draws cover all sixteen.
    for (std::size_t i = 0; i < id.size(); i += 8) {
        const std::uint64_t r = random_();
        for (std::size_t j = 0; j < 8; ++j) id[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    // Keeps the low nibble and sets the high one to 4: a drawn 0xab becomes 0x4b.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf.
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return id;
}

}  // namespace loxo::devd
