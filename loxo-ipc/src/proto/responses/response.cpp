// Daemon answers: result codes, daemon states and the envelope.
#include "loxo/proto/response.hpp"
#include "json/codec.hpp"

namespace loxo {
namespace {

// Position i is IpcStatus value i. This list and status_debug_names must stay parallel.
constexpr std::array<std::string_view, 11> status_names = {
    "success",
    "critical_error",
    "api_error",
    "missing_registration",
    "registration_mismatch",
    "string_conversion_error",
    "loxo_not_connected",
    "storage_error",
    "trusted_s_s_i_d_limit_reached",
    "trusted_s_s_i_d_not_found",
    "other_error",
};
constexpr std::array<std::string_view, 11> status_debug_names = {
    "Success",
    "CriticalError",
    "ApiError",
    "MissingRegistration",
    "RegistrationMismatch",
    "StringConversionError",
    "LoxoNotConnected",
    "StorageError",
    "TrustedSSIDLimitReached",
    "TrustedSSIDNotFound",
    "OtherError",
};
// A single list serves both the wire form and the debug form, so DaemonStatus goes on the wire
// with these capitalized names.
constexpr std::array<std::string_view, 12> daemon_status_names = {
    "IPCError",        "Connected",           "Disconnected",
    "Connecting",      "Disconnecting",       "Reconnecting",
    "NoNetwork",       "RegistrationMissing", "RegistrationInProgress",
    "DisabledForWiFi", "DisabledForEthernet", "DisabledForNetwork",
};

// In the order of IpcResponse::Payload's alternatives.
constexpr std::array<std::string_view, 6> response_keys = {"ipc_status",   "status",  "stats",
                                                           "app_settings", "account", "string"};
// Parallel to response_keys; indexed by the active alternative when building debug text.
constexpr std::array<std::string_view, 6> response_debug_names = {
    "IpcStatus", "Status", "Stats", "AppSettings", "Account", "String"};
// Keeps the key list in step with the number of payload alternatives.
static_assert(response_keys.size() == std::variant_size_v<IpcResponse::Payload>);

// The envelope pairs an id with the answer.
constexpr auto wrapper_codec =
    json::record("IpcResponseWrapper", 2, json::field("id", &IpcResponseWrapper::id),
                 json::field("response", &IpcResponseWrapper::response));

// Reads the payload alternative at `index` into `payload`.
template <std::size_t I = 0>
void read_payload(json::Reader& in, std::size_t index, IpcResponse::Payload& payload) {
    // A compile-time unrolled search for the runtime index. For index 2, I = 0 and I = 1 pass it
    // on, and I = 2 emplaces the stats alternative and reads into it.
    if constexpr (I < std::variant_size_v<IpcResponse::Payload>) {
        if (index != I) return read_payload<I + 1>(in, index, payload);
        deserialize(in, payload.emplace<I>());
    }
}

}  // namespace

std::string_view json_name(IpcStatus status) {
    return json::enum_name(status, status_names);
}
std::string_view debug_name(IpcStatus status) {
    return json::enum_name(status, status_debug_names);
}
std::string_view debug_name(DaemonStatus status) {
    return json::enum_name(status, daemon_status_names);
}

void serialize(std::string& out, IpcStatus status) {
    json::write_name(out, json_name(status));
}
// Uses the debug names as the wire names, since this enum has only one list.
void serialize(std::string& out, DaemonStatus status) {
    json::write_name(out, debug_name(status));
}

// Always uses the object form keyed by the active alternative. Because there is no monostate
// guard, every alternative needs a serialize overload.
void serialize(std::string& out, const IpcResponse& response) {
    out += "{\"";
    out += response_keys[response.payload.index()];
    out += "\":";
    std::visit(
        [&](const auto& payload) {
            using json::serialize;
            serialize(out, payload);
        },
        response.payload);
    out += '}';
}

void serialize(std::string& out, const IpcResponseWrapper& wrapper) {
    wrapper_codec.write(out, wrapper);
}

void deserialize(json::Reader& in, IpcStatus& status) {
    json::read_unit_enum(in, status, status_names);
}
void deserialize(json::Reader& in, DaemonStatus& status) {
    json::read_unit_enum(in, status, daemon_status_names);
}

void deserialize(json::Reader& in, IpcResponse& response) {
    // Every answer carries a payload, so only the one-member object form exists.
    if (in.peek() != json::Reader::Token::Object) in.fail("expected an answer as an object");
    // The key's position selects the alternative, which works because response_keys follows the
    // variant order.
    const std::size_t index = json::read_variant_key(in, response_keys);
    read_payload(in, index, response.payload);
    json::end_variant(in);
}

void deserialize(json::Reader& in, IpcResponseWrapper& wrapper) {
    wrapper_codec.read(in, wrapper);
}

std::vector<std::uint8_t> IpcResponseWrapper::to_vec() const {
    return json::write_bytes(*this);
}
std::string IpcResponseWrapper::to_string() const {
    return json::write_whole(*this);
}

json::ReadResult<IpcResponseWrapper> IpcResponseWrapper::from_slice(
    std::span<const std::uint8_t> bytes) {
    return json::read_whole<IpcResponseWrapper>(bytes);
}
json::ReadResult<IpcResponseWrapper> IpcResponseWrapper::from_str(std::string_view text) {
    return json::read_whole<IpcResponseWrapper>(text);
}

// Produces text such as Status(...), with the payload's debug form inside the parentheses.
std::string to_debug_string(const IpcResponse& response) {
    std::string out(response_debug_names[response.payload.index()]);
    out += '(';
    std::visit([&](const auto& payload) { json::append_debug(out, payload); }, response.payload);
    out += ')';
    return out;
}

std::string to_debug_string(const IpcResponseWrapper& wrapper) {
    std::string out;
    wrapper_codec.debug(out, wrapper);
    return out;
}

}  // namespace loxo
