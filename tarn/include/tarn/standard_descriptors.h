// The standard descriptors of a program, made safe before it opens anything.
#pragma once

namespace tarn {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no
// socket or file opened later lands there and gets written to as if it were standard
// output or error. Call it first thing in main. False when /dev/null cannot be opened.
bool ensure_standard_descriptors() noexcept;

}  // namespace tarn
