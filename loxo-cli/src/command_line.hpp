// The command line of loxo-cli: the global -l flag and at most one subcommand, each
// naming the one request it sends and how its answer is printed.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "loxo/proto/request.hpp"
#include "tarn/expected.h"

namespace loxo_cli {

// How the answer to a subcommand's request is printed.
enum class Printer { Status, Settings, Account, Text };

// A subcommand as given: its name and its positional argument (empty when it takes none).
struct Command {
    std::string name;
    std::string argument;
};

struct Invocation {
    bool listen = false;
    std::optional<Command> command;
};

// What a subcommand sends and how its answer is printed.
struct Order {
    loxo::IpcRequest request;
    Printer printer;
};

// Parses argv. Help, version and usage errors are written to `out` / `err` and give
// the exit status the program ends with: 0 for help and version, 1 for errors.
std::variant<Invocation, int> parse_command_line(int argc, const char* const* argv,
                                                 std::ostream& out, std::ostream& err);

// The request of a parsed subcommand. Fails with the protocol's error text for an
// SSID of more than 32 bytes.
tarn::Expected<Order, std::string_view> order_for(const Command& command);

}  // namespace loxo_cli
