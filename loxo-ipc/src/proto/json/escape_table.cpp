#include "json/escape_table.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace loxo::json {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

constexpr CodePointRange escape_ranges[] = {
#include "json/escape_table.inc"
};

constexpr bool sorted_and_disjoint() {
    for (std::size_t i = 0; i < std::size(escape_ranges); ++i) {
        if (escape_ranges[i].first > escape_ranges[i].last) return false;
        if (i > 0 && escape_ranges[i - 1].last >= escape_ranges[i].first) return false;
    }
    return true;
}
static_assert(sorted_and_disjoint(), "escape_table.inc must hold sorted, disjoint ranges");

}  // namespace

bool needs_escape(char32_t cp) {
    if (cp >= U' ' && cp < 0x7F) return false;  // printable ASCII, the common case
    // The last range starting at or before cp is the only one that can hold it.
    const auto after = std::upper_bound(
        std::begin(escape_ranges), std::end(escape_ranges), cp,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(escape_ranges) && cp <= std::prev(after)->last;
}

}  // namespace loxo::json
