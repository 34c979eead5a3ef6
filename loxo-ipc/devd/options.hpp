// The development daemon's command line.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "daemon_state.hpp"

namespace loxo::devd {

constexpr const char* kDefaultSocketPath = "/tmp/loxo_service";
// Overrides the default socket path, as it does for the client library.
constexpr const char* kSocketPathVariable = "LOXO_SOCKET_PATH";

struct Options {
    std::string socket_path;
    StartState start;
    std::chrono::milliseconds status_delay{50};
};

// The options, or the exit status when the program ends here (help, or a usage error
// already reported).
std::variant<Options, int> parse_options(int argc, char** argv);

}  // namespace loxo::devd
