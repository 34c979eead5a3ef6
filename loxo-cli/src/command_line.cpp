/*
 * Parses the command line into an Invocation and later turns its subcommand into the request to
 * send and the printer for the answer. parse_command_line registers every row of the fixed table
 * plus four subcommands that take one positional argument, and only records the chosen name and
 * raw argument. order_for then maps that Command: the SSID subcommands go through TrustedSSID, the
 * mode subcommands through the Choice tables, and any other name through the fixed table. The same
 * Choice tables feed the parser's IsMember checks and the lookups in chosen, so a value the parser
 * accepts is always found.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace loxo_cli {
namespace {

using loxo::Families;
using loxo::IpcRequest;
using loxo::OperationMode;
using Kind = IpcRequest::Kind;

// A subcommand that takes no argument: the name and help given to the parser, the request it
// always sends, and how the answer is printed.
struct FixedCommand {
    std::string_view name;
    std::string_view help;
    IpcRequest request;
    Printer printer;
};

// Built once, on the first call, and shared by parser registration and by order_for; subcommands
// are registered in this row order.
const std::array<FixedCommand, 14>& fixed_commands() {
    static const std::array<FixedCommand, 14> table{{
        {"register", "Register this device", IpcRequest(Kind::NewRegistration), Printer::Status},
        {"delete", "Delete this device's registration", IpcRequest(Kind::DeleteRegistration),
         Printer::Status},
        {"connect", "Connect", IpcRequest(Kind::Connect), Printer::Status},
        {"disconnect", "Disconnect", IpcRequest(Kind::Disconnect), Printer::Status},
        {"rotate-keys", "Rotate the tunnel keys", IpcRequest(Kind::RotateKeys), Printer::Status},
        {"status", "Show the daemon's state", IpcRequest(Kind::GetDaemonStatus), Printer::Status},
        {"settings", "Show the daemon's settings", IpcRequest(Kind::GetAppSettings),
         Printer::Settings},
        {"enable-always-on", "Keep protection always on", IpcRequest::set_always_on(true),
         Printer::Status},
        {"disable-always-on", "Stop keeping protection always on", IpcRequest::set_always_on(false),
         Printer::Status},
        {"disable-wifi", "Disable protection on Wi-Fi", IpcRequest::set_disable_wi_fi(true),
         Printer::Status},
        {"enable-wifi", "Enable protection on Wi-Fi", IpcRequest::set_disable_wi_fi(false),
         Printer::Status},
        {"account", "Show the account", IpcRequest(Kind::GetAccount), Printer::Account},
        {"devices", "List the account's devices", IpcRequest(Kind::GetDevices), Printer::Text},
        {"network", "Show network information", IpcRequest(Kind::GetNetworkInfo), Printer::Text},
    }};
    return table;
}

// One accepted spelling on the command line and the enum value it selects.
template <class T>
struct Choice {
    std::string_view value;
    T target;
};

// Possible values in the order the help lists them.
constexpr std::array<Choice<OperationMode>, 5> kModes{{
    {"loxo", OperationMode::Loxo},
    {"doh", OperationMode::DnsOverHttps},
    {"loxo+doh", OperationMode::LoxoWithDnsOverHttps},
    {"dot", OperationMode::DnsOverTls},
    {"loxo+dot", OperationMode::LoxoWithDnsOverTls},
}};
constexpr std::array<Choice<Families>, 3> kFamilies{{
    {"off", Families::Off},
    {"malware", Families::Malware},
    {"full", Families::Full},
}};

// Copies the spellings, in table order, into the string list that CLI::IsMember takes.
template <class T, std::size_t N>
std::vector<std::string> values(const std::array<Choice<T>, N>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.emplace_back(c.value);
    return out;
}

// The parser has already checked that the value is one of the choices.
template <class T, std::size_t N>
T chosen(const std::array<Choice<T>, N>& choices, std::string_view value) {
    // A linear search over at most five rows, for example "dot" gives OperationMode::DnsOverTls;
    // dereferencing the result is sound only under the precondition above.
    return std::find_if(choices.begin(), choices.end(),
                        [&](const Choice<T>& c) { return c.value == value; })
        ->target;
}

}  // namespace

std::variant<Invocation, int> parse_command_line(int argc, const char* const* argv,
                                                 std::ostream& out, std::ostream& err) {
    CLI::App app{"CLI to the LOXO service daemon", "LOXO"};
    app.set_version_flag("-V,--version", "LOXO 0.1-alpha");
    // Zero or one subcommand: none means listen only, and a second one is a parse error.
    app.require_subcommand(0, 1);

    bool listen = false;
    app.add_flag("-l", listen, "Print every status update the daemon pushes");

    for (const FixedCommand& c : fixed_commands()) {
        app.add_subcommand(std::string(c.name), std::string(c.help));
    }
    // Shared by all four argument subcommands; only one of them can be parsed per run, so only one
    // writes it, and it stays empty for the fixed commands.
    std::string argument;
    app.add_subcommand("set-mode", "Set the operating mode")
        ->add_option("mode", argument, "The operating mode")
        ->required()
        ->check(CLI::IsMember(values(kModes)));
    app.add_subcommand("set-families-mode", "Set the content-filtering mode")
        ->add_option("mode", argument, "The content-filtering mode")
        ->required()
        ->check(CLI::IsMember(values(kFamilies)));
    app.add_subcommand("add-ssid", "Trust a Wi-Fi network")
        ->add_option("ssid", argument, "The network's name")
        ->required();
    app.add_subcommand("rm-ssid", "Stop trusting a Wi-Fi network")
        ->add_option("ssid", argument, "The network's name")
        ->required();

    // Help and version also arrive here as exceptions of type CLI::ParseError.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version are successes; every other parse error is a usage error.
        return app.exit(e, out, err) == 0 ? 0 : 1;
    }

    Invocation invocation{.listen = listen, .command = std::nullopt};
    if (const auto subcommands = app.get_subcommands(); !subcommands.empty()) {
        // With at most one subcommand allowed, front() is the one given, and its name is the one
        // it was registered with.
        invocation.command = Command{subcommands.front()->get_name(), argument};
    }
    return invocation;
}

// Precondition: the name is one that parse_command_line registered, and set-mode and
// set-families-mode carry a value the parser already checked.
tarn::Expected<Order, std::string_view> order_for(const Command& command) {
    const std::string_view name = command.name;
    if (name == "add-ssid" || name == "rm-ssid") {
        // Only the SSID subcommands can fail here; the validation error text is passed up
        // unchanged.
        auto ssid = loxo::TrustedSSID::try_from(std::string_view(command.argument));
        if (!ssid) return tarn::Unexpected<std::string_view>{ssid.error()};
        return Order{name == "add-ssid" ? IpcRequest::set_trusted_s_s_i_d(*ssid)
                                        : IpcRequest::clear_trusted_s_s_i_d(*ssid),
                     Printer::Status};
    }
    if (name == "set-mode") {
        return Order{IpcRequest::set_mode(chosen(kModes, command.argument)), Printer::Status};
    }
    if (name == "set-families-mode") {
        return Order{IpcRequest::set_families_mode(chosen(kFamilies, command.argument)),
                     Printer::Status};
    }
    const auto& table = fixed_commands();
    // Every name not handled above must be a row of the fixed table, so the row is found.
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const FixedCommand& c) { return c.name == name; });
    return Order{row->request, row->printer};
}

}  // namespace loxo_cli
