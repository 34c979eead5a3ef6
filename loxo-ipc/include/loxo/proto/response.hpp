// The daemon's answers: result codes, daemon states and their envelope.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loxo/proto/account.hpp"
#include "loxo/proto/json.hpp"
#include "loxo/proto/settings.hpp"

namespace loxo {

// Result code of one request; only Success is a success.
enum class IpcStatus : std::uint32_t {
    Success,
    CriticalError,
    ApiError,
    MissingRegistration,
    RegistrationMismatch,
    StringConversionError,
    LoxoNotConnected,
    StorageError,
    TrustedSSIDLimitReached,
    TrustedSSIDNotFound,
    OtherError,
};

// The daemon's state. IPCError is the client library's own value for trouble
// with the daemon connection.
enum class DaemonStatus : std::uint32_t {
    IPCError,
    Connected,
    Disconnected,
    Connecting,
    Disconnecting,
    Reconnecting,
    NoNetwork,
    RegistrationMissing,
    RegistrationInProgress,
    DisabledForWiFi,
    DisabledForEthernet,
    DisabledForNetwork,
};

// One answer. The alternatives are in the order of their JSON keys:
// ipc_status, status, stats, app_settings, account, string.
struct IpcResponse {
    using Payload =
        std::variant<IpcStatus, DaemonStatus, LoxoStats, AppSettings, Account, std::string>;
    Payload payload;

    bool operator==(const IpcResponse&) const = default;
};

// The envelope of one daemon message: the id of the request it answers (any
// id for a status push) and the answer.
struct IpcResponseWrapper {
    std::uint64_t id = 0;
    IpcResponse response;

    std::vector<std::uint8_t> to_vec() const;
    std::string to_string() const;
    static json::ReadResult<IpcResponseWrapper> from_slice(std::span<const std::uint8_t> bytes);
    static json::ReadResult<IpcResponseWrapper> from_str(std::string_view text);

    bool operator==(const IpcResponseWrapper&) const = default;
};

std::string_view json_name(IpcStatus status);
std::string_view debug_name(IpcStatus status);
std::string_view debug_name(DaemonStatus status);
std::string to_debug_string(const IpcResponse& response);
std::string to_debug_string(const IpcResponseWrapper& wrapper);

void serialize(std::string& out, IpcStatus status);
void serialize(std::string& out, DaemonStatus status);
void serialize(std::string& out, const IpcResponse& response);
void serialize(std::string& out, const IpcResponseWrapper& wrapper);
void deserialize(json::Reader& in, IpcStatus& status);
void deserialize(json::Reader& in, DaemonStatus& status);
void deserialize(json::Reader& in, IpcResponse& response);
void deserialize(json::Reader& in, IpcResponseWrapper& wrapper);

}  // namespace loxo
