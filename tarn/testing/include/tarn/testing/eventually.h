// The one way a test without an event loop waits for something that another thread does.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

#include "tarn/testing/time_scale.h"

namespace tarn::test {

// Checks `done` until it holds; false when it has not come true within `limit` (times the
// build's factor), a generous safety limit. Between checks the thread sleeps, at first
// briefly and then up to a few milliseconds, so that a long wait leaves the processor to
// the threads it waits for (on a loaded machine or under a sanitizer above all).
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    constexpr auto kFirstPause = std::chrono::microseconds(50);
    constexpr auto kLongestPause = std::chrono::microseconds(5'000);
    const auto deadline = std::chrono::steady_clock::now() + limit * kTimeScale;
    auto pause = std::chrono::microseconds(kFirstPause);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(kLongestPause));
    }
    return true;
}

}  // namespace tarn::test
