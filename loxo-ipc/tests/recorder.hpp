// Collects values handed over by the client's thread and waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace loxo::test {

template <class T>
class Recorder {
  public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        cv_.notify_all();
    }
    // Waits until at least `n` values arrived (a safety net of a few seconds).
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return values_.size() >= n; });
    }
    std::vector<T> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> values_;
};

}  // namespace loxo::test
