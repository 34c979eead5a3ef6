/*
 * Builds the daemon's options from the command line with CLI11, starting from defaults and
 * returning either the options or the exit status when parsing ends the program.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <map>

namespace loxo::devd {

std::variant<Options, int> parse_options(int argc, char** argv) {
    Options options;
    // The default path is filled in first, so --socket replaces it only when given.
    options.socket_path = socket_path();

    CLI::App app{
        "Development stand-in for the Loxo daemon: serves the daemon's socket "
        "protocol from memory, without any networking."};
    app.add_option("--socket", options.socket_path,
                   std::string("Socket path (default: $") + kSocketPathVariable + " or " +
                       kDefaultSocketPath + ")");
    app.add_flag("--registered,!--unregistered", options.start.registered,
                 "Start with this device registered (default: unregistered)");
    const std::map<std::string, LoxoAccountType> account_types{
        {"free", LoxoAccountType::Free},
        {"limited", LoxoAccountType::Limited},
        {"unlimited", LoxoAccountType::Unlimited},
    };
    app.add_option("--account-type", options.start.account_type,
                   "Account type: free, limited or unlimited (default: free)")
        ->transform(CLI::CheckedTransformer(account_types));
    // The delay is parsed as whole milliseconds limited to 0 through 60000 and converted back only
    // after a successful parse.
    int delay_ms = static_cast<int>(options.status_delay.count());
    app.add_option("--status-delay-ms", delay_ms,
                   "Pause between the states of one change, in milliseconds (default: 50)")
        ->check(CLI::Range(0, 60000));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error and returns its code; help yields 0, and every
        // other failure is collapsed to 1.
        const int code = app.exit(e);
        return code == 0 ? 0 : 1;
    }
    options.status_delay = std::chrono::milliseconds(delay_ms);
    return options;
}

}  // namespace loxo::devd
