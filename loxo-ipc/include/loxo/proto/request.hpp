// Requests to the daemon and their envelope.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loxo/proto/json.hpp"
#include "loxo/proto/settings.hpp"

namespace loxo {

// One daemon request: a kind plus the payload that kind carries (a flag, an
// OperationMode, a TrustedSSID or a Families value). A plain value, freely
// copied between threads.
class IpcRequest {
  public:
    enum class Kind : std::uint8_t {
        NewRegistration,
        DeleteRegistration,
        RotateKeys,
        Connect,
        Disconnect,
        Reconnect,
        GetLoxoStats,
        GetDaemonStatus,
        SetMode,
        SetAlwaysOn,
        SetDisableWiFi,
        SetDisableEthernet,
        SetTrustedSSID,
        ClearTrustedSSID,
        GetDnsLogs,
        GetAppSettings,
        GetAccount,
        ResetSettings,
        GetDevices,
        GetNetworkInfo,
        SetFamiliesMode,
    };
    using Payload = std::variant<std::monostate, bool, OperationMode, TrustedSSID, Families>;

    // A request without payload; throws std::invalid_argument for a kind
    // that needs one.
    explicit IpcRequest(Kind kind);
    static IpcRequest set_mode(OperationMode mode);
    static IpcRequest set_always_on(bool on);
    static IpcRequest set_disable_wi_fi(bool disable);
    static IpcRequest set_disable_ethernet(bool disable);
    static IpcRequest set_trusted_s_s_i_d(const TrustedSSID& ssid);
    static IpcRequest clear_trusted_s_s_i_d(const TrustedSSID& ssid);
    static IpcRequest set_families_mode(Families families);

    Kind kind() const noexcept { return kind_; }
    const Payload& payload() const noexcept { return payload_; }

    bool operator==(const IpcRequest&) const = default;

  private:
    IpcRequest(Kind kind, Payload payload) : kind_(kind), payload_(payload) {}

    Kind kind_;
    Payload payload_;
};

// The envelope of one request: the client's request number and the request.
struct IpcRequestWrapper {
    std::uint64_t id = 0;
    IpcRequest request{IpcRequest::Kind::NewRegistration};

    std::vector<std::uint8_t> to_vec() const;
    std::string to_string() const;
    static json::ReadResult<IpcRequestWrapper> from_slice(std::span<const std::uint8_t> bytes);
    static json::ReadResult<IpcRequestWrapper> from_str(std::string_view text);

    bool operator==(const IpcRequestWrapper&) const = default;
};

std::string_view json_name(IpcRequest::Kind kind);
std::string_view debug_name(IpcRequest::Kind kind);
std::string to_debug_string(const IpcRequest& request);
std::string to_debug_string(const IpcRequestWrapper& wrapper);

void serialize(std::string& out, const IpcRequest& request);
void serialize(std::string& out, const IpcRequestWrapper& wrapper);
void deserialize(json::Reader& in, IpcRequest& request);
void deserialize(json::Reader& in, IpcRequestWrapper& wrapper);

}  // namespace loxo
