/*
 * Rewrites text so that control characters and malformed UTF-8 appear as \xHH byte escapes while
 * other valid characters pass through whole.
 */
#include "log.hpp"

#include "loxo/proto/utf8.hpp"

namespace loxo::devd {
namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

void append_escaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        const std::string_view sequence = text.substr(pos, d.length);
        // A C0, DEL or C1 code point, or an invalid sequence, is escaped byte by byte: a newline
        // becomes the four characters \x0a.
        if (d.valid && !is_control(d.code_point))
            out += sequence;
        else
            append_escaped(out, sequence);
        pos += d.length;
    }
    return out;
}

}  // namespace loxo::devd
