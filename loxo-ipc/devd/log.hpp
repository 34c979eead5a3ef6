// One line per event on standard error, written in one piece.
#pragma once

#include "loxo/proto/utf8.hpp"

#include <unistd.h>

#include <sstream>
#include <string>

namespace loxo::devd {

// What clients send can neither forge a line nor reach the terminal as an escape sequence.
using utf8::escape_controls;

template <class... Parts>
void log(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    std::string text = "loxo-devd: ";
    text += escape_controls(line.str());
    text += '\n';
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace loxo::devd
