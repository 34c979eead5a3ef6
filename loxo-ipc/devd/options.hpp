// The development daemon's command line.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "daemon_state.hpp"
#include "loxo/proto/socket_path.hpp"

namespace loxo::devd {

struct Options {
    std::string socket_path;
    StartState start;
    std::chrono::milliseconds status_delay{50};
};

// The options, or the exit status when the program ends here (help, or a usage error
// already reported).
std::variant<Options, int> parse_options(int argc, char** argv);

}  // namespace loxo::devd
