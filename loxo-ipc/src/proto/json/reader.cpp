#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "loxo/proto/json.hpp"
#include "loxo/proto/utf8.hpp"

namespace loxo::json {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end a run of plain text inside a string: the closing quote, the
// backslash of an escape, controls (refused) and the lead of any non-ASCII
// sequence (validated on its own).
constexpr auto ends_plain_run = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    return table;
}();

// Index of the first byte at or after `pos` that ends a plain run, or the
// start of the last few bytes (fewer than eight) when none does before them.
// Eight bytes are tested at once: in each byte, a subtraction sets the high
// bit when the byte is below 0x20 or, after the xor, equal to the quote or the
// backslash, and non-ASCII bytes have it set already. A borrow runs only out
// of a byte so flagged, so the lowest flagged byte is the first one that ends
// the run (bytes above it may be flagged falsely).
std::size_t skip_plain_words(std::string_view text, std::size_t pos) {
    static_assert(std::endian::native == std::endian::little, "the lowest byte must come first");
    constexpr std::uint64_t ones = 0x0101010101010101;
    while (text.size() - pos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, sizeof word);
        const std::uint64_t flags = ((word - ones * 0x20) | ((word ^ (ones * '"')) - ones) |
                                     ((word ^ (ones * '\\')) - ones) | word) &
                                    (ones * 0x80);
        if (flags != 0) return pos + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
        pos += 8;
    }
    return pos;
}

}  // namespace

void Reader::fail(const std::string& message) const {
    throw ReadError(message, pos_);
}
void Reader::fail(const char* message) const {
    throw ReadError(message, pos_);
}

Reader::Token Reader::peek() {
    skip_white_space();
    if (pos_ == text_.size()) fail("unexpected end of input, expected a value");
    switch (text_[pos_]) {
        case 'n':
            return Token::Null;
        case 't':
            return Token::True;
        case 'f':
            return Token::False;
        case '"':
            return Token::String;
        case '[':
            return Token::Array;
        case '{':
            return Token::Object;
        case '-':
            return Token::Number;
        default:
            if (is_digit(text_[pos_])) return Token::Number;
            fail("expected a value");
    }
}

void Reader::expect_literal(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal)
        fail("expected `" + std::string(literal) + "`");
    pos_ += literal.size();
}

void Reader::read_null() {
    if (peek() != Token::Null) fail("expected null");
    expect_literal("null");
}

bool Reader::read_bool() {
    switch (peek()) {
        case Token::True:
            expect_literal("true");
            return true;
        case Token::False:
            expect_literal("false");
            return false;
        default:
            fail("expected true or false");
    }
}

std::string_view Reader::read_number() {
    if (peek() != Token::Number) fail("expected a number");
    // Walked with a local index (see skip_plain_text), stored back before any refusal.
    const std::size_t start = pos_, size = text_.size();
    std::size_t pos = start;
    const auto at = [&](char c) { return pos < size && text_[pos] == c; };
    const auto digits = [&] {
        const std::size_t first = pos;
        while (pos < size && is_digit(text_[pos])) ++pos;
        if (pos == first) {
            pos_ = pos;
            fail("expected a digit");
        }
    };
    if (at('-')) ++pos;
    if (at('0')) {
        ++pos;  // no leading zeros: the integer part ends here
    } else {
        digits();
    }
    if (at('.')) {
        ++pos;
        digits();
    }
    if (at('e') || at('E')) {
        ++pos;
        if (at('+') || at('-')) ++pos;
        digits();
    }
    pos_ = pos;
    return text_.substr(start, pos - start);
}

unsigned Reader::read_hex4() {
    if (text_.size() - pos_ < 4) fail("unexpected end of input in an escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(text_[pos_]);
        if (digit < 0) fail("invalid escape");
        value = value << 4 | static_cast<unsigned>(digit);
        ++pos_;
    }
    return value;
}

void Reader::read_escape(std::string& out) {
    // pos_ is just after the backslash.
    if (pos_ == text_.size()) fail("unexpected end of input in an escape");
    const char c = text_[pos_++];
    switch (c) {
        case '"':
            out += '"';
            return;
        case '\\':
            out += '\\';
            return;
        case '/':
            out += '/';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            --pos_;
            fail("invalid escape");
    }
    char32_t cp = read_hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in an escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") fail("lone leading surrogate in an escape");
        pos_ += 2;
        const char32_t low = read_hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in an escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, cp);
}

// Moves past plain bytes and valid UTF-8 sequences; stops at a quote, a
// backslash or a control character.
void Reader::skip_plain_text() {
    // A local index: stores to pos_ inside the loop could not be kept in a
    // register, since the compiler must assume a char read may alias them.
    std::size_t pos = pos_;
    const std::size_t size = text_.size();
    while (true) {
        pos = skip_plain_words(text_, pos);
        if (pos == size) break;
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (!ends_plain_run[c]) {
            ++pos;  // one of the last few bytes
            continue;
        }
        if (c < 0x80) break;
        const utf8::Decoded d = utf8::decode(text_, pos);
        if (!d.valid) {
            pos_ = pos;
            fail("invalid UTF-8 in a string");
        }
        pos += d.length;
    }
    pos_ = pos;
    if (pos == size) fail("unexpected end of input in a string");
}

// The text of a string whose opening quote is at pos_.
std::string_view Reader::string_after_quote() {
    const std::size_t start = pos_ + 1;
    // Most texts are plain ASCII up to their closing quote: a slice of the input.
    const std::size_t end = skip_plain_words(text_, start);
    pos_ = end;
    if (end < text_.size() && text_[end] == '"') {
        ++pos_;
        return text_.substr(start, end - start);
    }
    return rest_of_string(start);
}

// The text of a string that starts at `start`, read on from pos_ past its
// last few bytes, non-ASCII text and escapes.
std::string_view Reader::rest_of_string(std::size_t start) {
    skip_plain_text();
    if (text_[pos_] == '"') return text_.substr(start, pos_++ - start);

    // An escape or a control character: what comes next is decoded into a copy.
    decoded_.assign(text_, start, pos_ - start);
    while (true) {
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return decoded_;
        }
        if (c != '\\') fail("control character in a string");
        ++pos_;
        read_escape(decoded_);
        const std::size_t run = pos_;
        skip_plain_text();
        decoded_.append(text_, run, pos_ - run);
    }
}

std::string_view Reader::read_string_view() {
    if (peek() != Token::String) fail("expected a string");
    return string_after_quote();
}

void Reader::open_container() {
    if (depth_ == max_depth) fail("recursion limit exceeded");
    ++depth_;
    just_opened_ = true;
    ++pos_;
}

void Reader::begin_array() {
    if (peek() != Token::Array) fail("expected an array");
    open_container();
}

void Reader::begin_object() {
    if (peek() != Token::Object) fail("expected an object");
    open_container();
}

bool Reader::next_element() {
    skip_white_space();
    if (pos_ == text_.size()) fail("unexpected end of input in an array");
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        close_container();
        return false;
    }
    if (at_first_member()) return true;
    if (c != ',') fail("expected `,` or `]`");
    ++pos_;
    return true;  // a `]` right after the comma is refused as a missing value
}

std::optional<std::string_view> Reader::next_key() {
    skip_white_space();
    if (pos_ == text_.size()) fail("unexpected end of input in an object");
    const char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        close_container();
        return std::nullopt;
    }
    if (!at_first_member()) {
        if (c != ',') fail("expected `,` or `}`");
        ++pos_;
        skip_white_space();
    }
    if (pos_ == text_.size() || text_[pos_] != '"') fail("key must be a string");
    const std::string_view key = string_after_quote();
    skip_white_space();
    if (pos_ == text_.size() || text_[pos_] != ':') fail("expected `:`");
    ++pos_;
    return key;
}

void Reader::skip_value() {
    switch (peek()) {
        case Token::Null:
            read_null();
            return;
        case Token::True:
        case Token::False:
            read_bool();
            return;
        case Token::Number:
            read_number();
            return;
        case Token::String:
            string_after_quote();
            return;
        case Token::Array:
            begin_array();
            while (next_element()) skip_value();
            return;
        case Token::Object:
            begin_object();
            while (next_key()) skip_value();
            return;
    }
}

void Reader::finish() {
    skip_white_space();
    if (pos_ != text_.size()) fail("trailing characters");
}

}  // namespace loxo::json
