// The lines loxo-cli prints for each kind of answer.
#include <gtest/gtest.h>

#include <string>

#include "printers.hpp"

namespace loxo_cli {
namespace {

using loxo::DaemonStatus;
using loxo::IpcStatus;

// Sets always-on, a mode and one trusted network in slot 1, so the success line has real content
// to compare with to_display_string.
loxo::AppSettings trusting_home() {
    loxo::AppSettings s;
    s.always_on = true;
    s.operation_mode = loxo::OperationMode::Loxo;
    s.disable_for_networks[1] = *loxo::TrustedSSID::try_from(std::string_view("home"));
    return s;
}

// Registration bytes run 0 to 15 and id bytes 0xf0 to 0xff, so the two fields never share a byte
// and a printer that swapped them would fail.
loxo::Account sample_account() {
    loxo::Account a;
    for (std::uint8_t i = 0; i < 16; ++i) {
        a.registration[i] = i;
        a.id[i] = static_cast<std::uint8_t>(0xf0 | i);
    }
    a.role = loxo::LoxoAccountRole::Child;
    a.account_type = loxo::LoxoAccountType::Unlimited;
    a.premium_data = 1000;
    a.usage = 42;
    return a;
}

// Each line function returns the whole printed line, prefix and trailing newline included, so
// every case compares complete strings.
TEST(Printers, CommandResponseLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Embedded tabs and newlines in text_line's success case pass through unchanged. Only a null
    // text falls back to the status name.
    const Case cases[] = {
        {status_line(IpcStatus::Success), "Command response: Success\n"},
        {status_line(IpcStatus::TrustedSSIDLimitReached),
         "Command response: TrustedSSIDLimitReached\n"},
        {settings_line(IpcStatus::Success, trusting_home()),
         "Command response: " + loxo::to_display_string(trusting_home()) + "\n"},
        // A failure shows only its status, never the all-zero record.
        {settings_line(IpcStatus::MissingRegistration, loxo::AppSettings{}),
         "Command response: MissingRegistration\n"},
        {account_line(IpcStatus::Success, sample_account()),
         "Command response: " + loxo::to_debug_string(sample_account()) + "\n"},
        {account_line(IpcStatus::ApiError, loxo::Account{}), "Command response: ApiError\n"},
        {text_line(IpcStatus::Success, "[{\"id\":\"a\"}]\tline\nnext"),
         "Command response: [{\"id\":\"a\"}]\tline\nnext\n"},
        // A success that carried no text.
        {text_line(IpcStatus::Success, nullptr), "Command response: Success\n"},
        {text_line(IpcStatus::StringConversionError, nullptr),
         "Command response: StringConversionError\n"},
        {daemon_state_line(DaemonStatus::RegistrationMissing),
         "Command response: RegistrationMissing\n"},
        {status_update_line(DaemonStatus::DisabledForWiFi), "Status update DisabledForWiFi\n"},
        {status_update_line(DaemonStatus::IPCError), "Status update IPCError\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

// Each maximal invalid subpart becomes one replacement. A cut but otherwise valid prefix, such as
// "\xe2\x82", becomes a single replacement, while bytes that can never start or continue a valid
// sequence each become their own.
TEST(Printers, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    // The three-byte UTF-8 form of the replacement character U+FFFD.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"a\xff"
         "b",
         "a" + fffd + "b"},
        {"\xe2\x82", fffd},  // cut three-byte sequence
        {"\xe2\x82"
         "x",
         fffd + "x"},
        {"\xc0\xaf", fffd + fffd},                        // overlong
        {"\xed\xa0\x80", fffd + fffd + fffd},             // surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xf0\x9f\x98", fffd},                           // cut four-byte sequence
        {"\x80\x80", fffd + fffd},                        // lone continuations
    };
    // Streaming the raw input shows which case failed.
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace loxo_cli
