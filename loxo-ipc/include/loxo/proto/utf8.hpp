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

}  // namespace loxo::utf8
