// How many due timers one firing of a runtime's timerfd hands out at most: every one
// by default. The timer benchmark sets 1, taking one timer per wake, to measure the
// two ways side by side in one run.
#pragma once

#include <atomic>
#include <cstddef>

namespace tarn::detail {

extern std::atomic<std::size_t> timer_turn_limit;

}  // namespace tarn::detail
