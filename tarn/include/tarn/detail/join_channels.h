// Channels between a spawned task and whoever waits for its output: the machinery
// behind Tarn::spawn and Tarn::block_on (runtime.h). Not for direct use.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "tarn/task.h"
#include "tarn/waker.h"

namespace tarn::detail {

template <class T>
using Output = std::conditional_t<std::is_void_v<T>, Unit, T>;

[[noreturn]] void fatal(std::string_view message) noexcept;

// Output slot of a spawned task, with the waker of whoever awaits it.
template <class T>
struct JoinSlot {
    std::mutex mutex;
    std::optional<T> result;
    std::optional<Waker> waker;

    void complete(T value) {
        std::lock_guard lock(mutex);
        result.emplace(std::move(value));
        if (waker) {
            Waker w = std::move(*waker);
            waker.reset();
            std::move(w).wake();
        }
    }
};

// One-shot channel from a task to a thread blocked in block_on.
template <class T>
struct Oneshot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool closed = false;

    std::optional<T> wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return value.has_value() || closed; });
        return std::move(value);
    }
};

// Sending half; closes the channel when destroyed, so a task destroyed unfinished
// releases the waiting thread.
template <class T>
class OneshotSender {
  public:
    explicit OneshotSender(std::shared_ptr<Oneshot<T>> ch) noexcept : ch_(std::move(ch)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    ~OneshotSender() {
        if (!ch_) return;
        std::lock_guard lock(ch_->mutex);
        ch_->closed = true;
        ch_->cv.notify_all();
    }
    void send(T value) {
        std::lock_guard lock(ch_->mutex);
        ch_->value.emplace(std::move(value));
        ch_->cv.notify_all();
    }

  private:
    std::shared_ptr<Oneshot<T>> ch_;
};

template <class T>
RootTask spawn_wrapper(Task<T> task, std::shared_ptr<JoinSlot<Output<T>>> slot) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        slot->complete(Unit{});
    } else {
        slot->complete(co_await std::move(task));
    }
}

template <class T>
RootTask block_on_wrapper(Task<T> task, OneshotSender<Output<T>> tx) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        tx.send(Unit{});
    } else {
        tx.send(co_await std::move(task));
    }
}

}  // namespace tarn::detail
