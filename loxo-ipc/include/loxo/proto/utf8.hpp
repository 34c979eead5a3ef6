// UTF-8 decoding, strict and lossy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loxo::utf8 {

struct Decoded {
    char32_t code_point;  // meaningful only when valid
    std::size_t length;   // bytes taken: the sequence, or its maximal invalid prefix
    bool valid;
};

// Decodes the sequence starting at text[pos] (pos < text.size()). An invalid
// sequence takes the maximal subpart that could begin a valid one (at least
// one byte), so each becomes exactly one replacement character.
Decoded decode(std::string_view text, std::size_t pos);

void append(std::string& out, char32_t code_point);

// The text with every control character (C0, DEL and C1) and every byte that is not
// part of valid UTF-8 written as \xNN, so that outside text written to a log can
// neither forge a line nor reach a terminal as an escape sequence.
std::string escape_controls(std::string_view text);

}  // namespace loxo::utf8
