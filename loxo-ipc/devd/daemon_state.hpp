// The development daemon's in-memory state: registration, settings, account and
// statistics, how each request changes them, and which states it passes through.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "loxo/proto.hpp"

namespace loxo::devd {

struct StartState {
    bool registered = false;
    LoxoAccountType account_type = LoxoAccountType::Free;
};

// The answer to one request and the daemon states to announce after it, in order.
struct Outcome {
    IpcResponse answer;
    std::vector<DaemonStatus> transitions;
};

class DaemonState {
  public:
    // The Wi-Fi network this stand-in pretends to be on.
    static constexpr std::string_view kWifiName = "devd-wifi";

    explicit DaemonState(StartState start);

    Outcome handle(const IpcRequest& request);

    // The state last announced to the clients.
    DaemonStatus status() const noexcept { return status_; }
    void announce(DaemonStatus status);

    const AppSettings& settings() const noexcept { return settings_; }

  private:
    using Uuid = std::array<std::uint8_t, 16>;

    // The state the daemon heads for, given what it holds now.
    DaemonStatus target() const;
    // The states between the announced one and the target; `fresh_connection` forces
    // a reconnect when protection is already up.
    std::vector<DaemonStatus> transitions(bool fresh_connection) const;
    Outcome command(IpcStatus status, bool fresh_connection = false) const;
    Outcome registration();
    Outcome add_trusted(const TrustedSSID& ssid);
    Outcome remove_trusted(const TrustedSSID& ssid);
    LoxoStats stats() const;
    Account account() const;
    std::string devices() const;
    std::string network_info() const;
    Uuid new_uuid();

    std::mt19937_64 random_;
    bool registered_;
    bool protection_on_ = false;
    AppSettings settings_ = AppSettings::initial();
    Uuid registration_{};
    Uuid account_id_{};
    LoxoAccountType account_type_;
    DaemonStatus status_;
    std::optional<std::chrono::steady_clock::time_point> connected_since_;
};

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace loxo::devd
