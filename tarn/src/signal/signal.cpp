#include "tarn/signal.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace tarn {

namespace detail {
struct SignalState {
    std::atomic<bool> flag{false};
    std::mutex mutex;
    std::optional<Waker> waker;
};
}  // namespace detail

Signal::Signal() : state_(std::make_shared<detail::SignalState>()) {}

void Signal::clear() noexcept {
    state_->flag.store(false);
}

void Signaller::signal() const {
    if (state_->flag.exchange(true)) return;  // already raised: merges into that one
    std::lock_guard lock(state_->mutex);
    if (!state_->waker) return;
    Waker waker = std::move(*state_->waker);
    state_->waker.reset();
    std::move(waker).wake();
}

Poll<Unit> SignalRecv::poll(Context& cx) {
    if (state_->flag.exchange(false)) return Unit{};
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->waker || !state_->waker->will_wake(cx.waker())) state_->waker = cx.waker();
    }
    // A raise between the first look and storing the waker found no waker to wake.
    if (state_->flag.exchange(false)) return Unit{};
    return std::nullopt;
}

}  // namespace tarn
