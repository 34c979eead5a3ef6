// The one way a test without an event loop waits for something that another thread does.
#pragma once

#include <chrono>
#include <thread>

// The factor by which the build grows the tests' time limits (the sanitizer builds run
// several times slower); the deadlines inside the tests grow by the same factor.
#ifndef LOXO_TEST_TIME_SCALE
#define LOXO_TEST_TIME_SCALE 1
#endif

namespace tarn::test {

// Spins (yielding) until `done` holds; false when it has not come true within `limit`
// (times the build's factor), a generous safety limit.
template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * LOXO_TEST_TIME_SCALE;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace tarn::test
