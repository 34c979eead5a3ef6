// The one way a test without an event loop waits for something that another thread does.
#pragma once

#include <chrono>
#include <thread>

#include "tarn/testing/time_scale.h"

namespace tarn::test {

// Spins (yielding) until `done` holds; false when it has not come true within `limit`
// (times the build's factor), a generous safety limit.
template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * kTimeScale;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace tarn::test
