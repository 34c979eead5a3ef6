// Which characters the debug text of a string writes as \u{hex}.
#pragma once

namespace loxo::json {

// True for control, format, private-use, unassigned and surrogate code points,
// for every separator but the plain space, and for combining characters
// (Grapheme_Extend), which would otherwise fuse with the quote or escape before them.
bool needs_escape(char32_t code_point);

}  // namespace loxo::json
