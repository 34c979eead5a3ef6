// The parse table: every subcommand's request and printer, usage errors, help and version.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace loxo_cli {
namespace {

using loxo::Families;
using loxo::IpcRequest;
using loxo::OperationMode;
using Kind = IpcRequest::Kind;

// Holds either the parsed Invocation or the exit status that parse_command_line returns instead,
// together with everything it wrote to each stream.
struct Parsed {
    std::variant<Invocation, int> result;
    std::string out;
    std::string err;
};

// Puts the program name in argv[0], as a real argv has it. The c_str pointers stay valid because
// `args` is this function's own copy and lives until the return.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "loxo-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    auto result = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

// Dereferences without a check, so it is only given names the tests expect to be accepted, such as
// "home" and "-x".
loxo::TrustedSSID ssid(std::string_view name) {
    return *loxo::TrustedSSID::try_from(name);
}

// One parse case: the words after the program name, and the request and printer that order_for
// must derive from them.
struct Row {
    std::vector<std::string> args;
    IpcRequest request;
    Printer printer;
};

TEST(CommandLine, EverySubcommandSendsItsRequestWithItsPrinter) {
    const Row rows[] = {
        {{"register"}, IpcRequest(Kind::NewRegistration), Printer::Status},
        {{"delete"}, IpcRequest(Kind::DeleteRegistration), Printer::Status},
        {{"connect"}, IpcRequest(Kind::Connect), Printer::Status},
        {{"disconnect"}, IpcRequest(Kind::Disconnect), Printer::Status},
        {{"rotate-keys"}, IpcRequest(Kind::RotateKeys), Printer::Status},
        {{"status"}, IpcRequest(Kind::GetDaemonStatus), Printer::Status},
        {{"settings"}, IpcRequest(Kind::GetAppSettings), Printer::Settings},
        {{"enable-always-on"}, IpcRequest::set_always_on(true), Printer::Status},
        {{"disable-always-on"}, IpcRequest::set_always_on(false), Printer::Status},
        {{"disable-wifi"}, IpcRequest::set_disable_wi_fi(true), Printer::Status},
        {{"enable-wifi"}, IpcRequest::set_disable_wi_fi(false), Printer::Status},
        {{"account"}, IpcRequest(Kind::GetAccount), Printer::Account},
        {{"devices"}, IpcRequest(Kind::GetDevices), Printer::Text},
        {{"network"}, IpcRequest(Kind::GetNetworkInfo), Printer::Text},
        {{"set-mode", "loxo"}, IpcRequest::set_mode(OperationMode::Loxo), Printer::Status},
        {{"set-mode", "doh"}, IpcRequest::set_mode(OperationMode::DnsOverHttps), Printer::Status},
        {{"set-mode", "loxo+doh"},
         IpcRequest::set_mode(OperationMode::LoxoWithDnsOverHttps),
         Printer::Status},
        {{"set-mode", "dot"}, IpcRequest::set_mode(OperationMode::DnsOverTls), Printer::Status},
        {{"set-mode", "loxo+dot"},
         IpcRequest::set_mode(OperationMode::LoxoWithDnsOverTls),
         Printer::Status},
        {{"set-families-mode", "off"},
         IpcRequest::set_families_mode(Families::Off),
         Printer::Status},
        {{"set-families-mode", "malware"},
         IpcRequest::set_families_mode(Families::Malware),
         Printer::Status},
        {{"set-families-mode", "full"},
         IpcRequest::set_families_mode(Families::Full),
         Printer::Status},
        {{"add-ssid", "home"}, IpcRequest::set_trusted_s_s_i_d(ssid("home")), Printer::Status},
        {{"rm-ssid", "home"}, IpcRequest::clear_trusted_s_s_i_d(ssid("home")), Printer::Status},
        // A name that looks like an option needs "--" before it.
        {{"add-ssid", "--", "-x"}, IpcRequest::set_trusted_s_s_i_d(ssid("-x")), Printer::Status},
        {{"-l", "connect"}, IpcRequest(Kind::Connect), Printer::Status},
    };
    // The trace labels a failing row by its last word, for example "dot" for `set-mode dot`. The
    // add-ssid and rm-ssid rows both show "home".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const Parsed p = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<Invocation>(p.result)) << p.err;
        const Invocation& inv = std::get<Invocation>(p.result);
        // Only the last row starts with "-l", so every other row checks that listening stays off.
        EXPECT_EQ(inv.listen, row.args.front() == "-l");
        ASSERT_TRUE(inv.command.has_value());
        // Parsing only records the Command. order_for turns it into the request and printer, and
        // that step can fail on its own, as the SSID test shows.
        const auto order = order_for(*inv.command);
        ASSERT_TRUE(order.has_value());
        EXPECT_EQ(order->request, row.request);
        EXPECT_EQ(order->printer, row.printer);
    }
}

// Both an empty command line and a bare "-l" parse to an Invocation with no command, not to a
// usage error.
TEST(CommandLine, NoSubcommandIsValidWithAndWithoutListen) {
    for (const bool listen : {false, true}) {
        const Parsed p =
            parse(listen ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
        ASSERT_TRUE(std::holds_alternative<Invocation>(p.result)) << p.err;
        EXPECT_EQ(std::get<Invocation>(p.result).listen, listen);
        EXPECT_FALSE(std::get<Invocation>(p.result).command.has_value());
    }
}

// For every case the result must be status 1, with a message on the error stream and nothing on
// standard output.
TEST(CommandLine, UsageErrorsPrintTheParsersMessageAndGiveStatusOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},               // unknown subcommand
        {"set-mode", "dns"},          // value outside the choices
        {"set-mode", "LOXO"},         // choices are case-sensitive
        {"set-mode"},                 // missing value
        {"set-families-mode", "on"},  // value outside the choices
        {"add-ssid"},                 // missing name
        {"connect", "now"},           // stray argument
        {"connect", "disconnect"},    // one subcommand at most
        {"status", "-l"},             // -l belongs before the subcommand
        {"--listen"},                 // -l has no long form
    };
    for (const auto& args : cases) {
        // Labels the case by its first word and, when there is one, its second, for example
        // "set-mode dns".
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const Parsed p = parse(args);
        ASSERT_TRUE(std::holds_alternative<int>(p.result));
        EXPECT_EQ(std::get<int>(p.result), 1);
        EXPECT_FALSE(p.err.empty());
        EXPECT_TRUE(p.out.empty());
    }
}

// Help and version finish parsing with status 0 and print to standard output. Each case checks one
// substring, for example the comma-separated choices listed by `set-mode --help`.
TEST(CommandLine, HelpAndVersionPrintAndGiveStatusZero) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"--help"}, "CLI to the LOXO service daemon"},
        {{"-h"}, "set-families-mode"},
        {{"set-mode", "--help"}, "loxo,doh,loxo+doh,dot,loxo+dot"},
        {{"--version"}, "0.1-alpha"},
        {{"-V"}, "LOXO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<int>(p.result));
        EXPECT_EQ(std::get<int>(p.result), 0);
        EXPECT_NE(p.out.find(c.expected), std::string::npos) << p.out;
    }
}

// The limit counts bytes, not characters. 32 'a' bytes pass and 33 fail at the boundary itself. 16
// two-byte characters make 32 bytes and pass, while 11 three-byte characters make 33 bytes and
// fail, although there are fewer of them than 32.
TEST(CommandLine, SsidsAreCountedInUtf8BytesUpTo32) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {[] {
             std::string s;
             for (int i = 0; i < 16; ++i) s += "\u00e9";
             return s;
         }(),
         true},
        {[] {
             std::string s;
             for (int i = 0; i < 11; ++i) s += "\u20ac";
             return s;
         }(),
         false},
    };
    // Both subcommands take their name through the same check. order_for is called directly with a
    // Command, so no command-line parsing is involved.
    for (const std::string_view name : {"add-ssid", "rm-ssid"}) {
        for (const Case& c : cases) {
            // The trace shows the byte size, for example "add-ssid 33", which is what the limit is
            // measured in.
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.name.size()));
            const auto order = order_for(Command{std::string(name), c.name});
            ASSERT_EQ(order.has_value(), c.accepted);
            if (!c.accepted) {
                // A refused name yields this exact message as the error alternative of order_for's
                // result.
                EXPECT_EQ(order.error(), "SSIDs are at most 32 bytes long");
            }
        }
    }
}

}  // namespace
}  // namespace loxo_cli
