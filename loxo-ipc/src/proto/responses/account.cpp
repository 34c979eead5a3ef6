// JSON and debug forms of the account and statistics records.
#include "loxo/proto/account.hpp"
#include "json/codec.hpp"

namespace loxo {
namespace {

// Positions follow the enum values, and the wire list and debug list must stay parallel: entry i
// of each names the same value.
constexpr std::array<std::string_view, 3> type_names = {"free", "limited", "unlimited"};
constexpr std::array<std::string_view, 3> type_debug_names = {"Free", "Limited", "Unlimited"};
constexpr std::array<std::string_view, 2> role_names = {"parent", "child"};
constexpr std::array<std::string_view, 2> role_debug_names = {"Parent", "Child"};

// The wire keys for Account's fields; renaming a key changes the JSON form both peers expect.
constexpr auto account_codec = json::record(
    "Account", 6, json::field("registration", &Account::registration),
    json::field("id", &Account::id), json::field("role", &Account::role),
    json::field("account_type", &Account::account_type),
    json::field("premium_data", &Account::premium_data), json::field("usage", &Account::usage));

constexpr auto stats_codec =
    json::record("LoxoStats", 6, json::field("loxo_is_on", &LoxoStats::loxo_is_on),
                 json::field("time_since_handshake", &LoxoStats::time_since_handshake),
                 json::field("bytes_sent", &LoxoStats::bytes_sent),
                 json::field("bytes_received", &LoxoStats::bytes_received),
                 json::field("estimated_latency_ms", &LoxoStats::estimated_latency_ms),
                 json::field("estimated_loss", &LoxoStats::estimated_loss));

// 8-4-4-4-12 lower-case hexadecimal digits.
void append_uuid(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
    // Writes each byte high nibble first, so 0xAB becomes "ab". A dash goes before bytes 4, 6, 8
    // and 10.
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xF];
    }
}

}  // namespace

// The capitalized name for debug text, looked up by the enum's position.
std::string_view debug_name(LoxoAccountType type) {
    return json::enum_name(type, type_debug_names);
}
std::string_view debug_name(LoxoAccountRole role) {
    return json::enum_name(role, role_debug_names);
}

// Written as the lower-case name string, for example "limited".
void serialize(std::string& out, LoxoAccountType type) {
    json::write_name(out, json::enum_name(type, type_names));
}
void serialize(std::string& out, LoxoAccountRole role) {
    json::write_name(out, json::enum_name(role, role_names));
}
void serialize(std::string& out, const Account& account) {
    account_codec.write(out, account);
}
void serialize(std::string& out, const LoxoStats& stats) {
    stats_codec.write(out, stats);
}

// Reads a name string and maps its position in the list back to the enum.
void deserialize(json::Reader& in, LoxoAccountType& type) {
    json::read_unit_enum(in, type, type_names);
}
void deserialize(json::Reader& in, LoxoAccountRole& role) {
    json::read_unit_enum(in, role, role_names);
}
void deserialize(json::Reader& in, Account& account) {
    account_codec.read(in, account);
}
void deserialize(json::Reader& in, LoxoStats& stats) {
    stats_codec.read(in, stats);
}

// Built by hand rather than from the codec, so the two ids print as UUID text instead of raw byte
// arrays. The quotas are printed with std::to_string. The result ends with ';'.
std::string to_debug_string(const Account& account) {
    std::string out = "Account: Registration: ";
    append_uuid(out, account.registration);
    out += "; ID: ";
    append_uuid(out, account.id);
    out += "; Role: ";
    out += debug_name(account.role);
    out += "; Type: ";
    out += debug_name(account.account_type);
    out += "; Monthly premium data: ";
    out += std::to_string(account.premium_data);
    out += "; Monthly usage: ";
    out += std::to_string(account.usage);
    out += ';';
    return out;
}

// Statistics use the codec's generic debug form.
std::string to_debug_string(const LoxoStats& stats) {
    std::string out;
    stats_codec.debug(out, stats);
    return out;
}

}  // namespace loxo
