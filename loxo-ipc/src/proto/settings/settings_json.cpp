// JSON, debug and display forms of the settings records.
#include "json/codec.hpp"
#include "loxo/proto/settings.hpp"

namespace loxo {
namespace {

// Serves both the JSON names and the debug names, so the wire form of a mode is this exact
// capitalized text. Order follows the enum values.
constexpr std::array<std::string_view, 5> mode_names = {
    "DnsOverHttps", "DnsOverTls", "Loxo", "LoxoWithDnsOverHttps", "LoxoWithDnsOverTls"};
constexpr std::array<std::string_view, 3> families_names = {"Off", "Malware", "Full"};

// Writes the length and the whole fixed array, including the bytes past the length.
constexpr auto ssid_codec = json::record("TrustedSSID", 2, json::field("len", &TrustedSSID::len),
                                         json::field("ssid", &TrustedSSID::ssid));

// Only the mode is required after the switch; the rest default to "nothing
// excluded, no filter".
constexpr auto settings_codec =
    json::record("AppSettings", 2, json::field("always_on", &AppSettings::always_on),
                 json::field("operation_mode", &AppSettings::operation_mode),
                 json::field("disable_for_wifi", &AppSettings::disable_for_wifi),
                 json::field("disable_for_ethernet", &AppSettings::disable_for_ethernet),
                 json::field("disable_for_networks", &AppSettings::disable_for_networks),
                 json::field("families", &AppSettings::families));

// Appends the label, then true or false, then ';'; for example " Always On: true;".
void append_flag(std::string& out, std::string_view label, bool value) {
    out += label;
    out += value ? "true" : "false";
    out += ';';
}

}  // namespace

std::string_view debug_name(OperationMode mode) {
    return json::enum_name(mode, mode_names);
}
std::string_view debug_name(Families families) {
    return json::enum_name(families, families_names);
}

// Written as its name string, for example "LoxoWithDnsOverTls".
void serialize(std::string& out, OperationMode mode) {
    json::write_name(out, debug_name(mode));
}
void serialize(std::string& out, Families families) {
    json::write_name(out, debug_name(families));
}
void serialize(std::string& out, const TrustedSSID& ssid) {
    ssid_codec.write(out, ssid);
}
void serialize(std::string& out, const AppSettings& settings) {
    settings_codec.write(out, settings);
}

void deserialize(json::Reader& in, OperationMode& mode) {
    json::read_unit_enum(in, mode, mode_names);
}
void deserialize(json::Reader& in, Families& families) {
    json::read_unit_enum(in, families, families_names);
}
// Reads the length and the array back through the same two keys.
void deserialize(json::Reader& in, TrustedSSID& ssid) {
    ssid_codec.read(in, ssid);
}
void deserialize(json::Reader& in, AppSettings& settings) {
    settings_codec.read(in, settings);
}

std::string to_debug_string(const TrustedSSID& ssid) {
    std::string out;
    ssid_codec.debug(out, ssid);
    return out;
}

// Example with defaults after initial(): "AppSettings: Always On: false; Mode: Loxo; Hearthguard:
// ..." and so on. That assumes always_on defaults to false; the flag prints whatever value it
// holds.
std::string to_display_string(const AppSettings& settings) {
    std::string out = "AppSettings:";
    append_flag(out, " Always On: ", settings.always_on);
    out += " Mode: ";
    out += debug_name(settings.operation_mode);
    out += "; Hearthguard: ";
    out += debug_name(settings.families);
    out += ';';
    append_flag(out, " Disabled for WiFi: ", settings.disable_for_wifi);
    append_flag(out, " Disabled for Ethernet: ", settings.disable_for_ethernet);
    // Only used slots appear, each name shown quoted through append_debug_quoted, with its bytes
    // read as characters.
    for (const auto& name : settings.trusted_networks()) {
        out += " Trusted for ";
        json::append_debug_quoted(
            out, std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
        out += ';';
    }
    return out;
}

// The debug form and the display form are the same text.
std::string to_debug_string(const AppSettings& settings) {
    return to_display_string(settings);
}

}  // namespace loxo
