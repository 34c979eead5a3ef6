/*
 * Decodes one UTF-8 sequence at a time with strict rules, encodes a code point back to bytes, and
 * uses the decoder to copy text while escaping control characters and malformed bytes. The decoder
 * rejects overlong forms, surrogates, values above U+10FFFF and truncated sequences.
 * escape_controls advances by the length each decode reports, so the bytes of a bad sequence are
 * escaped and decoding resumes right after them.
 */
#include "loxo/proto/utf8.hpp"

namespace loxo::utf8 {

// Requires pos < text.size(). On failure the length covers the lead byte plus any continuation
// bytes accepted so far, and is never zero. The caller restarts at the byte that broke the
// sequence.
Decoded decode(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t need;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        // Example: C3 A9 gives cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Continuation bytes 80–BF and leads C0, C1 and F5–FF cannot start a sequence.
        return {0, 1, false};
    }

    for (std::size_t i = 1; i <= need; ++i) {
        // Truncated input: for E2 82 at the end of the text, this returns length 2.
        if (pos + i >= text.size()) return {0, i, false};
        const unsigned char next = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) return {0, i, false};
        cp = (cp << 6) | (next & 0x3F);
    }
    return {cp, need + 1, true};
}

// Chooses the byte count from the code point's range. Example: 0x20AC becomes E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Covers C0 controls, DEL and the C1 range 0x80–0x9F.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Escapes every byte it is given, printable or not, as \xHH.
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
        const Decoded d = decode(text, pos);
        const std::string_view sequence = text.substr(pos, d.length);
        if (d.valid && !is_control(d.code_point))
            out += sequence;
        else
            append_escaped(out, sequence);
        // Always advances, because decode never reports a zero length.
        pos += d.length;
    }
    return out;
}

}  // namespace loxo::utf8
