// The time a peer check may take, passed down to every step that loops.
#pragma once

#include <atomic>
#include <chrono>

namespace tarn::detail {

struct CheckDeadline {
    std::chrono::steady_clock::time_point at;
    // Set when nobody waits for the check any more: it ends as if its time were up.
    const std::atomic<bool>* abandoned = nullptr;
    bool passed() const noexcept {
        return (abandoned != nullptr && abandoned->load()) ||
               std::chrono::steady_clock::now() >= at;
    }
};

}  // namespace tarn::detail
