// Strict reading and compact writing of the daemon's JSON messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarn/expected.h"

namespace loxo::json {

// Why a message was refused and the byte offset at which the reader stopped.
class ReadError : public std::runtime_error {
  public:
    ReadError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    std::size_t offset() const noexcept { return offset_; }

  private:
    std::size_t offset_;
};

template <class T>
using ReadResult = tarn::Expected<T, ReadError>;

// A pull reader over one JSON text. Every refusal throws ReadError.
//
// Texts and keys come back as views: a slice of the input when they hold no
// escape, else the decoded text in a buffer of the reader's own. Either stays
// valid only until the next call that reads.
class Reader {
  public:
    enum class Token { Null, True, False, Number, String, Array, Object };
    static constexpr int max_depth = 127;

    explicit Reader(std::string_view text) : text_(text) {}

    // Kind of the next value, after white space; refuses the end of input and
    // any byte that starts no value.
    Token peek();
    void read_null();
    bool read_bool();
    std::string_view read_string_view();
    // The raw text of a number, checked against the JSON grammar.
    std::string_view read_number();
    void skip_value();

    void begin_array();
    // True when another element follows; false once the array has closed.
    bool next_element();
    void begin_object();
    // The next key (the colon after it consumed), or nothing once the object
    // has closed.
    std::optional<std::string_view> next_key();

    // Refuses anything but white space after the value.
    void finish();

    [[noreturn]] void fail(const std::string& message) const;
    // Fixed messages: no text is built at the call, which keeps hot callers small.
    [[noreturn]] void fail(const char* message) const;
    std::size_t offset() const noexcept { return pos_; }

  private:
    void skip_white_space() {
        while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
    }
    static bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // True when the container just opened has not yet been asked for its first
    // member; after that a comma must come before each member.
    bool at_first_member() {
        const bool first = just_opened_;
        just_opened_ = false;
        return first;
    }
    void open_container();
    void close_container() {
        --depth_;
        just_opened_ = false;
    }
    void expect_literal(std::string_view literal);
    std::string_view string_after_quote();
    // Kept out of line so that the common case above stays a small leaf.
    [[gnu::noinline]] std::string_view rest_of_string(std::size_t start);
    void skip_plain_text();
    void read_escape(std::string& out);
    unsigned read_hex4();

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    // One flag is enough for every level: a nested container opens only after
    // its parent's first member has been asked for, and closing it leaves the
    // parent past its first member.
    bool just_opened_ = false;
    std::string decoded_;  // texts with escapes, decoded
};

// Scalars and fixed arrays; protocol types add their own overloads of the
// same names next to their definitions.
void serialize(std::string& out, bool value);
void serialize(std::string& out, std::uint8_t value);
void serialize(std::string& out, std::int32_t value);
void serialize(std::string& out, std::int64_t value);
void serialize(std::string& out, std::uint64_t value);
void serialize(std::string& out, float value);
void serialize(std::string& out, std::string_view value);

void deserialize(Reader& in, bool& value);
void deserialize(Reader& in, std::uint8_t& value);
void deserialize(Reader& in, std::int32_t& value);
void deserialize(Reader& in, std::int64_t& value);
void deserialize(Reader& in, std::uint64_t& value);
void deserialize(Reader& in, float& value);
void deserialize(Reader& in, std::string& value);

template <class T, std::size_t N>
void serialize(std::string& out, const std::array<T, N>& values) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) out += ',';
        serialize(out, values[i]);
    }
    out += ']';
}

template <class T, std::size_t N>
void deserialize(Reader& in, std::array<T, N>& values) {
    if (in.peek() != Reader::Token::Array) in.fail("expected an array of " + std::to_string(N));
    in.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
        if (!in.next_element()) {
            in.fail("expected an array of " + std::to_string(N) + ", got " + std::to_string(i));
        }
        deserialize(in, values[i]);
    }
    if (in.next_element()) in.fail("expected an array of " + std::to_string(N) + ", got more");
}

// Reads one whole message holding one value of T.
template <class T>
ReadResult<T> read_whole(std::string_view text) {
    try {
        Reader in(text);
        T value{};
        deserialize(in, value);
        in.finish();
        return value;
    } catch (const ReadError& error) {
        return tarn::Unexpected{error};
    }
}

template <class T>
ReadResult<T> read_whole(std::span<const std::uint8_t> bytes) {
    return read_whole<T>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The compact JSON text of one value of T.
template <class T>
std::string write_whole(const T& value) {
    std::string out;
    out.reserve(128);
    serialize(out, value);
    return out;
}

template <class T>
std::vector<std::uint8_t> write_bytes(const T& value) {
    const std::string text = write_whole(value);
    return {text.begin(), text.end()};
}

}  // namespace loxo::json
