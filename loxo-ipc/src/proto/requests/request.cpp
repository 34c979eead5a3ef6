// Daemon requests and their envelope.
#include <stdexcept>

#include "json/codec.hpp"
#include "loxo/proto/request.hpp"

namespace loxo {
namespace {

using Kind = IpcRequest::Kind;

// One row per request kind: the name used on the wire, the name used in debug text, and whether
// the kind must carry a payload.
struct KindInfo {
    std::string_view json_name;
    std::string_view debug_name;
    bool has_payload;
};

// Indexed by Kind's numeric value, so row i describes enum value i. The has_payload flags drive
// both the constructor check and the choice between the bare-name form and the payload form when
// reading.
constexpr std::array<KindInfo, 21> kinds = {{
    {"new_registration", "NewRegistration", false},
    {"delete_registration", "DeleteRegistration", false},
    {"rotate_keys", "RotateKeys", false},
    {"connect", "Connect", false},
    {"disconnect", "Disconnect", false},
    {"reconnect", "Reconnect", false},
    {"get_loxo_stats", "GetLoxoStats", false},
    {"get_daemon_status", "GetDaemonStatus", false},
    {"set_mode", "SetMode", true},
    {"set_always_on", "SetAlwaysOn", true},
    {"set_disable_wi_fi", "SetDisableWiFi", true},
    {"set_disable_ethernet", "SetDisableEthernet", true},
    {"set_trusted_s_s_i_d", "SetTrustedSSID", true},
    {"clear_trusted_s_s_i_d", "ClearTrustedSSID", true},
    {"get_dns_logs", "GetDnsLogs", false},
    {"get_app_settings", "GetAppSettings", false},
    {"get_account", "GetAccount", false},
    {"reset_settings", "ResetSettings", false},
    {"get_devices", "GetDevices", false},
    {"get_network_info", "GetNetworkInfo", false},
    {"set_families_mode", "SetFamiliesMode", true},
}};

// The wire names alone, in the same order as the table. Lookup helpers return a position in this
// list, and that position is cast back to Kind.
constexpr std::array<std::string_view, kinds.size()> json_names = [] {
    std::array<std::string_view, kinds.size()> names{};
    for (std::size_t i = 0; i < kinds.size(); ++i) names[i] = kinds[i].json_name;
    return names;
}();

// std::array::at throws std::out_of_range for a value past the 21 rows.
const KindInfo& info(Kind kind) {
    return kinds.at(static_cast<std::size_t>(kind));
}

constexpr auto wrapper_codec =
    json::record("IpcRequestWrapper", 2, json::field("id", &IpcRequestWrapper::id),
                 json::field("request", &IpcRequestWrapper::request));

// Value-initializes the result, then fills it through whichever deserialize overload matches T.
template <class T>
T read_value(json::Reader& in) {
    T value{};
    deserialize(in, value);
    return value;
}

// Reads the payload that `kind` carries.
IpcRequest read_with_payload(json::Reader& in, Kind kind) {
    // Only payload kinds reach this function. A payload kind missing from this switch would fall
    // to the default and make the constructor throw.
    switch (kind) {
        case Kind::SetMode:
            return IpcRequest::set_mode(read_value<OperationMode>(in));
        case Kind::SetAlwaysOn:
            return IpcRequest::set_always_on(read_value<bool>(in));
        case Kind::SetDisableWiFi:
            return IpcRequest::set_disable_wi_fi(read_value<bool>(in));
        case Kind::SetDisableEthernet:
            return IpcRequest::set_disable_ethernet(read_value<bool>(in));
        case Kind::SetTrustedSSID:
            return IpcRequest::set_trusted_s_s_i_d(read_value<TrustedSSID>(in));
        case Kind::ClearTrustedSSID:
            return IpcRequest::clear_trusted_s_s_i_d(read_value<TrustedSSID>(in));
        case Kind::SetFamiliesMode:
            return IpcRequest::set_families_mode(read_value<Families>(in));
        default:
            return IpcRequest(kind);
    }
}

}  // namespace

// Only for payload-less kinds. For example, passing SetMode throws std::invalid_argument with the
// message "SetMode needs a payload".
IpcRequest::IpcRequest(Kind kind) : kind_(kind) {
    if (info(kind).has_payload) {
        throw std::invalid_argument(std::string(info(kind).debug_name) + " needs a payload");
    }
}

// Each factory pairs its kind with the payload alternative that read_with_payload later expects
// for it.
IpcRequest IpcRequest::set_mode(OperationMode mode) {
    return {Kind::SetMode, mode};
}
IpcRequest IpcRequest::set_always_on(bool on) {
    return {Kind::SetAlwaysOn, on};
}
IpcRequest IpcRequest::set_disable_wi_fi(bool disable) {
    return {Kind::SetDisableWiFi, disable};
}
IpcRequest IpcRequest::set_disable_ethernet(bool disable) {
    return {Kind::SetDisableEthernet, disable};
}
IpcRequest IpcRequest::set_trusted_s_s_i_d(const TrustedSSID& ssid) {
    return {Kind::SetTrustedSSID, ssid};
}
IpcRequest IpcRequest::clear_trusted_s_s_i_d(const TrustedSSID& ssid) {
    return {Kind::ClearTrustedSSID, ssid};
}
IpcRequest IpcRequest::set_families_mode(Families families) {
    return {Kind::SetFamiliesMode, families};
}

std::string_view json_name(Kind kind) {
    return info(kind).json_name;
}
std::string_view debug_name(Kind kind) {
    return info(kind).debug_name;
}

// A payload-less kind is written as just its name. Any other kind becomes a one-member object; for
// example, set_always_on(true) is written as {"set_always_on":true}.
void serialize(std::string& out, const IpcRequest& request) {
    const std::string_view name = json_name(request.kind());
    if (std::holds_alternative<std::monostate>(request.payload())) {
        json::write_name(out, name);
        return;
    }
    out += "{\"";
    out += name;
    out += "\":";
    std::visit(
        [&](const auto& payload) {
            using json::serialize;
            // Never true on this path, but std::visit instantiates the lambda for every
            // alternative, so the monostate case must still compile.
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) {
                serialize(out, payload);
            }
        },
        request.payload());
    out += '}';
}

void serialize(std::string& out, const IpcRequestWrapper& wrapper) {
    wrapper_codec.write(out, wrapper);
}

// Accepts either a bare string for a payload-less kind or a one-member object. A bare string that
// names a payload kind is refused.
void deserialize(json::Reader& in, IpcRequest& request) {
    if (in.peek() == json::Reader::Token::String) {
        const auto kind =
            static_cast<Kind>(json::variant_index(in, in.read_string_view(), json_names));
        if (info(kind).has_payload) {
            in.fail("request `" + std::string(json_name(kind)) + "` needs a payload");
        }
        request = IpcRequest(kind);
        return;
    }
    if (in.peek() != json::Reader::Token::Object) in.fail("expected a request");
    const auto kind = static_cast<Kind>(json::read_variant_key(in, json_names));
    if (info(kind).has_payload) {
        request = read_with_payload(in, kind);
    } else {
        // In the object form, a payload-less kind must map to null, as in {"connect":null}.
        in.read_null();
        request = IpcRequest(kind);
    }
    // Closes the one-member object after its value has been read.
    json::end_variant(in);
}

void deserialize(json::Reader& in, IpcRequestWrapper& wrapper) {
    wrapper_codec.read(in, wrapper);
}

std::vector<std::uint8_t> IpcRequestWrapper::to_vec() const {
    return json::write_bytes(*this);
}
std::string IpcRequestWrapper::to_string() const {
    return json::write_whole(*this);
}

json::ReadResult<IpcRequestWrapper> IpcRequestWrapper::from_slice(
    std::span<const std::uint8_t> bytes) {
    return json::read_whole<IpcRequestWrapper>(bytes);
}
json::ReadResult<IpcRequestWrapper> IpcRequestWrapper::from_str(std::string_view text) {
    return json::read_whole<IpcRequestWrapper>(text);
}

// Payload kinds appear as Name(payload), for example SetAlwaysOn(true); other kinds appear as
// their bare name, such as Connect.
std::string to_debug_string(const IpcRequest& request) {
    std::string out(debug_name(request.kind()));
    std::visit(
        [&](const auto& payload) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) {
                out += '(';
                json::append_debug(out, payload);
                out += ')';
            }
        },
        request.payload());
    return out;
}

std::string to_debug_string(const IpcRequestWrapper& wrapper) {
    std::string out;
    wrapper_codec.debug(out, wrapper);
    return out;
}

}  // namespace loxo
