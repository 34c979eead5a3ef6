// One line per event on standard error, written in one piece.
#pragma once

#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>

namespace loxo::devd {

// The text with every control character (C0, DEL and C1) and every byte that is not
// part of valid UTF-8 written as \xNN, so that what clients send can neither forge a
// line nor reach the terminal as an escape sequence.
std::string escape_controls(std::string_view text);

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
