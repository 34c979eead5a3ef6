#include <charconv>
#include <cmath>

#include "json/codec.hpp"
#include "json/escape_table.hpp"
#include "loxo/proto/utf8.hpp"

namespace loxo::json {
namespace {

void append_escaped(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"':
            out += "\\\"";
            return;
        // The single quote is escaped as well as the double quote.
        case U'\'':
            out += "\\'";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\n':
            out += "\\n";
            return;
        default:
            break;
    }
    if (!needs_escape(cp)) {
        utf8::append(out, cp);
        return;
    }
    // Eight hex digits cover any 32-bit value, so the buffer cannot overflow.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(cp), 16);
    out += "\\u{";
    out.append(digits, end.ptr);
    out += '}';
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view bytes) {
    out += '"';
    for (std::size_t pos = 0; pos < bytes.size();) {
        const utf8::Decoded d = utf8::decode(bytes, pos);
        append_escaped(out, d.valid ? d.code_point : U'\uFFFD');
        pos += d.length;
    }
    out += '"';
}

void append_debug_float(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same float.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // A whole value such as 1.0f prints as "1" and gains ".0" here. "1e+20" already has an
    // exponent and is left as it is.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace loxo::json
