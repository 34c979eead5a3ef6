// The time a peer check may take, passed down to every step that loops.
#pragma once

#include <chrono>

namespace tarn::detail {

struct CheckDeadline {
    std::chrono::steady_clock::time_point at;
    bool passed() const noexcept { return std::chrono::steady_clock::now() >= at; }
};

}  // namespace tarn::detail
