// The common reading and writing rules, value by value.
#include <cmath>
#include <limits>
#include <optional>

#include "test_support.hpp"

namespace loxo::json {
namespace {

template <class T>
void check_reads(std::initializer_list<ReadCase<T>> cases) {
    for (const auto& c : cases) {
        // Each case is read through read_whole<T>; the cases written with {} are the texts that
        // must not read.
        expect_read(c, [](std::string_view text) { return read_whole<T>(text); });
    }
}

TEST(JsonIntegers, TakeOnlyIntegerTokensInRange) {
    // Only plain integer tokens within 0 to 255 read. "-0" gives 0, but fractions and exponents
    // fail even when the value is whole ("1.0", "1e0"), as do leading zeros, a plus sign and
    // non-number tokens.
    check_reads<std::uint8_t>({{"0", 0},
                               {"255", 255},
                               {"-0", 0},
                               {"256", {}},
                               {"-1", {}},
                               {"1.0", {}},
                               {"1e0", {}},
                               {"01", {}},
                               {"+1", {}},
                               {"-", {}},
                               {"0x1", {}},
                               {"true", {}},
                               {"\"1\"", {}},
                               {"null", {}}});
    // Each width is checked at its exact bounds and one past them: 2147483647 reads, 2147483648
    // does not.
    check_reads<std::int32_t>({{"2147483647", 2147483647},
                               {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                               {"2147483648", {}},
                               {"-2147483649", {}}});
    check_reads<std::int64_t>({{"-5", -5},
                               {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                               {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                               {"9223372036854775808", {}},
                               {"-9223372036854775809", {}}});
    // Text far beyond the range must fail rather than wrap.
    check_reads<std::uint64_t>({{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                {"18446744073709551616", {}},
                                {"99999999999999999999999", {}}});
}

TEST(JsonFloats, TakeAnyNumberAndNeverNull) {
    const float inf = std::numeric_limits<float>::infinity();
    // Any valid number reads. Values past the float range become infinity (1e39 exceeds about
    // 3.4e38), and values too small become 0. null, NaN, Infinity and numbers with a bare leading
    // or trailing point do not read.
    check_reads<float>({{"3", 3.0f},
                        {"0.1", 0.1f},
                        {"-2.5E+2", -250.0f},
                        {"1e39", inf},
                        {"-1e39", -inf},
                        {"1e400", inf},
                        {"1e-400", 0.0f},
                        {"3.4028235e38", std::numeric_limits<float>::max()},
                        {"null", {}},
                        {".5", {}},
                        {"1.", {}},
                        {"1e", {}},
                        {"NaN", {}},
                        {"Infinity", {}}});
}

TEST(JsonFloats, WritesTheShortestTextOfTheFloat) {
    // NaN and infinity are written as null. The largest float needs eight significant digits, and
    // 16777216 (2 to the 24th) is written without a fraction.
    const std::pair<float, std::string_view> cases[] = {
        {0.1f, "0.1"},
        {3.0f, "3"},
        {-0.5f, "-0.5"},
        {16777216.0f, "16777216"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(write_whole(value), text);
}

TEST(JsonStrings, FollowStrictSyntax) {
    check_reads<std::string>({
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"\x7F\"", "\x7F"},
        {"\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
        {R"("\x41")", {}},
        {R"("\U0041")", {}},
        {R"("\u004")", {}},
        {R"("\u00G1")", {}},
        {R"("\ud800")", {}},
        {R"("\udc00")", {}},
        {R"("\ud800\u0041")", {}},
        {R"("\ud800\ue000")", {}},  // the escape after a leading one is above the trailing ones
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {R"("\ud800x")", {}},
        {"\"a\tb\"", {}},
        {"\"a\nb\"", {}},
        {"\"\x01\"", {}},
        {"\"\xC0\x80\"", {}},          // overlong
        {"\"\xED\xA0\x80\"", {}},      // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", {}},  // above U+10FFFF
        {"\"\xE2\x82\"", {}},          // cut short
        {"\"\x80\"", {}},              // stray continuation byte
        {"\"\xFF\"", {}},
        {R"("abc)", {}},
        {"'a'", {}},
    });
}

TEST(JsonStrings, WritesTheListedEscapesOnly) {
    EXPECT_EQ(write_whole(std::string_view("q\"b\\s/\b\t\n\f\r\x01\x1F\x7F\xC3\xA9<")),
              "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7F\xC3\xA9<\"");
}

// A connect request carrying `extra` as a member that names no field.
std::string with_extra(const std::string& extra) {
    // "x" names no field, so whether the request reads depends only on whether the value skips
    // cleanly.
    return R"({"id":1,"request":"connect","x":)" + extra + "}";
}

std::string nested(int depth) {
    // For example, nested(2) is "[[]]".
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonMessages, SkippedValuesMustStillBeValid) {
    const std::pair<std::string, bool> cases[] = {
        {with_extra(R"({"a":[1,-2.5e-3,true,false,null,"\u00e9"],"b":{}})"), true},
        {with_extra("1e400"), true},
        {with_extra("-0.0E-0"), true},
        {with_extra(nested(126)), true},  // 127 open with the envelope
        {with_extra(nested(127)), false},
        {with_extra("[1,]"), false},
        {with_extra(R"({"a":1,})"), false},
        {with_extra(R"({"a"})"), false},
        {with_extra(R"({1:2})"), false},
        {with_extra("[1 2]"), false},
        {with_extra("tru"), false},
        {with_extra("nulll"), false},
        {with_extra("\"\\q\""), false},
        {with_extra("01"), false},
        {with_extra("-"), false},
        {with_extra("[\"\xFF\"]"), false},
        {with_extra(R"({"a":1,"a":2})"), true},  // inside a skipped value keys may repeat
        {R"({"id":1,"request":"connect",})", false},
        {R"({"id":1,"request":"connect")", false},
        {R"({"id":1 "request":"connect"})", false},
        {R"({"id" 1,"request":"connect"})", false},
    };
    for (const auto& [json, reads] : cases) {
        SCOPED_TRACE(json);
        // The last four cases break the envelope itself: a trailing comma, no closing brace, a
        // missing comma and a missing colon.
        EXPECT_EQ(IpcRequestWrapper::from_str(json).has_value(), reads);
    }
}

TEST(JsonMessages, DepthLimitHoldsForAnyValue) {
    // Whitespace around a lone top-level value is allowed.
    EXPECT_TRUE(read_whole<std::uint8_t>(" 1 ").has_value());
    // A bare value may nest 127 deep; at 128, skip_value throws ReadError.
    const std::string deepest = nested(127), too_deep = nested(128);
    Reader in(deepest);
    EXPECT_NO_THROW(in.skip_value());
    Reader deeper(too_deep);
    EXPECT_THROW(deeper.skip_value(), ReadError);
}

}  // namespace
}  // namespace loxo::json
