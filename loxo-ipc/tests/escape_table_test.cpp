// The generated table of characters written as \u{hex} in debug text, checked at
// representative characters of every kind it must hold or leave out, and at the
// edges of its ranges.
#include <gtest/gtest.h>

#include "json/escape_table.hpp"

namespace loxo::json {
namespace {

// One expectation: a code point, whether needs_escape must report it, and a label printed on
// failure.
struct EscapeCase {
    char32_t code_point;
    bool escaped;
    const char* what;
};

// Cases sit on both sides of range edges: U+001F is escaped and U+0020 is not, U+00A0 is escaped
// and U+00A1 is not. Extending characters are escaped even when they are letters (U+FF9E), while
// the spacing mark U+0903 is not. Format, private-use, unassigned and noncharacter code points are
// escaped, while emoji and supplementary ideographs are not.
constexpr EscapeCase kCases[] = {
    {0x0000, true, "NUL"},
    {0x0009, true, "tab"},
    {0x001B, true, "escape"},
    {0x001F, true, "last C0 control"},
    {0x0020, false, "plain space"},
    {0x0021, false, "exclamation mark"},
    {0x0041, false, "Latin A"},
    {0x007E, false, "tilde"},
    {0x007F, true, "delete"},
    {0x0085, true, "next line (C1 control)"},
    {0x009F, true, "last C1 control"},
    {0x00A0, true, "no-break space (Zs)"},
    {0x00A1, false, "inverted exclamation mark"},
    {0x00AD, true, "soft hyphen (Cf)"},
    {0x00E9, false, "e with acute, precomposed"},
    {0x0301, true, "combining acute accent (Mn)"},
    {0x0378, true, "unassigned in Greek"},
    {0x0903, false, "Devanagari visarga: a spacing mark, not extending"},
    {0x1680, true, "Ogham space mark (Zs)"},
    {0x200B, true, "zero-width space (Cf)"},
    {0x200C, true, "zero-width non-joiner"},
    {0x200D, true, "zero-width joiner"},
    {0x2028, true, "line separator (Zl)"},
    {0x2029, true, "paragraph separator (Zp)"},
    {0x20AC, false, "euro sign"},
    {0x3000, true, "ideographic space (Zs)"},
    {0x4E2D, false, "CJK ideograph"},
    {0xE000, true, "first private use"},
    {0xF8FF, true, "last BMP private use"},
    {0xFE0F, true, "variation selector 16 (extends an emoji)"},
    {0xFEFF, true, "byte order mark (Cf)"},
    {0xFF9E, true, "halfwidth voiced sound mark: a letter, yet extending"},
    {0xFFFD, false, "replacement character"},
    {0xFFFF, true, "noncharacter (Cn)"},
    {0x1F600, false, "grinning face emoji"},
    {0x20000, false, "CJK extension B ideograph"},
    {0xE0001, true, "language tag (Cf)"},
    {0xE0100, true, "variation selector 17 (Mn)"},
    {0xF0000, true, "supplementary private use"},
    {0x10FFFD, true, "last private use"},
    {0x10FFFF, true, "last code point (noncharacter)"},
};

TEST(EscapeTable, RepresentativeCharacters) {
    // EXPECT rather than ASSERT, so every wrong entry is reported in a single run.
    for (const EscapeCase& c : kCases) {
        EXPECT_EQ(needs_escape(c.code_point), c.escaped)
            << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c.code_point) << " "
            << c.what;
    }
}

}  // namespace
}  // namespace loxo::json
