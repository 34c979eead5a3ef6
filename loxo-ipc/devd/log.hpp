// One line per event on standard error, written in one piece.
#pragma once

#include <unistd.h>

#include <sstream>
#include <string>

namespace loxo::devd {

template <class... Parts>
void log(const Parts&... parts) {
    std::ostringstream line;
    line << "loxo-devd: ";
    (line << ... << parts);
    line << '\n';
    const std::string text = line.str();
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace loxo::devd
