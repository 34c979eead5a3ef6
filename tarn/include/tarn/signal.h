// Cross-thread signal: any thread raises it, one task waits for it. Raises that come
// while it is raised merge into one; no raise is ever lost.
#pragma once

#include <memory>

#include "tarn/waker.h"

namespace tarn {

namespace detail {
struct SignalState;
}

// The sending half; any number, any thread.
class Signaller {
  public:
    // Raises the flag and wakes the waiting task. Never blocks on that task.
    void signal() const;

  private:
    friend class Signal;
    explicit Signaller(std::shared_ptr<detail::SignalState> state) noexcept
        : state_(std::move(state)) {}
    std::shared_ptr<detail::SignalState> state_;
};

// One wait on a Signal: finishes once the flag is raised and consumes it.
class SignalRecv {
  public:
    Poll<Unit> poll(Context& cx);

  private:
    friend class Signal;
    explicit SignalRecv(detail::SignalState* state) noexcept : state_(state) {}
    detail::SignalState* state_;
};

class Signal {
  public:
    Signal();
    Signaller signaller() const { return Signaller(state_); }
    // A wait for the next raise; `co_await signal.recv();`. Must not outlive the Signal.
    SignalRecv recv() noexcept { return SignalRecv(state_.get()); }
    // Clears the flag without waiting.
    void clear() noexcept;

  private:
    std::shared_ptr<detail::SignalState> state_;
};

}  // namespace tarn
