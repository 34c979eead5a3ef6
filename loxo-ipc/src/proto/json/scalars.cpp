// JSON form of flags, integers, floats and strings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "loxo/proto/json.hpp"

namespace loxo::json {
namespace {

template <class Int>
void write_integer(std::string& out, Int value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Refusals are kept out of line: building their messages inline would make
// every integer read save and restore registers it does not need.
[[noreturn, gnu::noinline, gnu::cold]] void out_of_range(Reader& in, std::string_view text) {
    in.fail("integer `" + std::string(text) + "` out of range");
}
[[noreturn, gnu::noinline, gnu::cold]] void not_an_integer(Reader& in, std::string_view text) {
    in.fail("expected an integer, got `" + std::string(text) + "`");
}

// An integer token (no fraction, no exponent) whose value fits Int.
template <class Int>
Int read_integer(Reader& in) {
    const std::string_view text = in.read_number();
    const bool negative = text.front() == '-';
    // The grammar is checked already: only digits, a fraction or an exponent
    // remain. The digits are summed as they go; an overflow is reported only
    // once the whole token is known to be an integer.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') not_an_integer(in, text);
        overflow |= __builtin_mul_overflow(magnitude, 10, &magnitude);
        overflow |= __builtin_add_overflow(magnitude, static_cast<unsigned>(c - '0'), &magnitude);
    }
    if (overflow) out_of_range(in, text);

    if (!negative || magnitude == 0) {
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            out_of_range(in, text);
        return static_cast<Int>(magnitude);
    }
    if constexpr (std::is_unsigned_v<Int>) {
        out_of_range(in, text);
    } else {
        // The most negative value has one more unit of magnitude than the maximum.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1;
        if (magnitude > limit) out_of_range(in, text);
        return static_cast<Int>(-static_cast<std::int64_t>(magnitude - 1) - 1);
    }
}

// Power of ten of the leading non-zero digit of a number token: only its sign
// matters, to tell an overflow from an underflow.
long long leading_exponent(std::string_view text) {
    const std::size_t start = text.front() == '-' ? 1 : 0;
    const std::size_t exponent_mark = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(start, exponent_mark - start);
    const auto dot = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));

    long long power = 0;
    for (std::size_t i = 0;; ++i) {
        if (i == mantissa.size()) return 0;  // zero never overflows
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        const auto index = static_cast<long long>(i);
        power = index < dot ? dot - 1 - index : dot - index;
        break;
    }

    long long exponent = 0;
    std::size_t pos = exponent_mark + 1;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    for (; pos < text.size(); ++pos) {
        exponent = std::min(exponent * 10 + (text[pos] - '0'), 1LL << 40);  // saturates
    }
    return power + (negative ? -exponent : exponent);
}

}  // namespace

void serialize(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void serialize(std::string& out, std::uint8_t value) {
    write_integer(out, value);
}
void serialize(std::string& out, std::int32_t value) {
    write_integer(out, value);
}
void serialize(std::string& out, std::int64_t value) {
    write_integer(out, value);
}
void serialize(std::string& out, std::uint64_t value) {
    write_integer(out, value);
}

void serialize(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Shortest text that reads back as the same 32-bit value.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void serialize(std::string& out, std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void deserialize(Reader& in, bool& value) {
    value = in.read_bool();
}
void deserialize(Reader& in, std::uint8_t& value) {
    value = read_integer<std::uint8_t>(in);
}
void deserialize(Reader& in, std::int32_t& value) {
    value = read_integer<std::int32_t>(in);
}
void deserialize(Reader& in, std::int64_t& value) {
    value = read_integer<std::int64_t>(in);
}
void deserialize(Reader& in, std::uint64_t& value) {
    value = read_integer<std::uint64_t>(in);
}
void deserialize(Reader& in, std::string& value) {
    value.assign(in.read_string_view());
}

void deserialize(Reader& in, float& value) {
    const std::string_view text = in.read_number();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float's range: the signed infinity, or zero for an underflow.
        const float magnitude =
            leading_exponent(text) >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
        value = text.front() == '-' ? -magnitude : magnitude;
    } else if (ec != std::errc{} || end != text.data() + text.size()) {
        in.fail("invalid number `" + std::string(text) + "`");
    }
}

}  // namespace loxo::json
