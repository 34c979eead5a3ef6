#include "loxo/proto/json.hpp"
#include "loxo/proto/utf8.hpp"

namespace loxo::json {
namespace {

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void Reader::fail(const std::string& message) const {
    throw ReadError(message, pos_);
}

void Reader::skip_white_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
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
    const std::size_t start = pos_;
    const auto digits = [&] {
        const std::size_t first = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        if (pos_ == first) fail("expected a digit");
    };
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;  // no leading zeros: the integer part ends here
    } else {
        digits();
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        digits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        digits();
    }
    return text_.substr(start, pos_ - start);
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

std::string Reader::read_string() {
    if (peek() != Token::String) fail("expected a string");
    ++pos_;
    std::string out;
    while (true) {
        // Copy runs of plain bytes at once.
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        out.append(text_, run, pos_ - run);
        if (pos_ == text_.size()) fail("unexpected end of input in a string");

        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            ++pos_;
            read_escape(out);
        } else if (c < 0x20) {
            fail("control character in a string");
        } else {
            const utf8::Decoded d = utf8::decode(text_, pos_);
            if (!d.valid) fail("invalid UTF-8 in a string");
            out.append(text_, pos_, d.length);
            pos_ += d.length;
        }
    }
}

void Reader::open_container() {
    if (depth_ == max_depth) fail("recursion limit exceeded");
    ++depth_;
    first_[depth_] = true;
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
    if (first_[depth_]) {
        first_[depth_] = false;
        return true;
    }
    if (c != ',') fail("expected `,` or `]`");
    ++pos_;
    return true;  // a `]` right after the comma is refused as a missing value
}

std::optional<std::string> Reader::next_key() {
    skip_white_space();
    if (pos_ == text_.size()) fail("unexpected end of input in an object");
    const char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        close_container();
        return std::nullopt;
    }
    if (!first_[depth_]) {
        if (c != ',') fail("expected `,` or `}`");
        ++pos_;
        skip_white_space();
    }
    first_[depth_] = false;
    if (pos_ == text_.size() || text_[pos_] != '"') fail("key must be a string");
    std::string key = read_string();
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
            read_string();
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
