// `Timer`: a one-shot delay on the runtime.
//
//   Timer timer(std::chrono::milliseconds(250));
//   if (auto r = co_await timer.wait(); !r) ...   // the registration failed
//
// The first poll of a wait registers the timer with the runtime of the task; the wait
// finishes once it fires. Waiting again after it fired starts it afresh. A timer is
// used by one task, on that task's runtime thread, and must not move while it waits.
// Dropping it while it waits removes the registration; a failure to remove it ends the
// process. Durations are counted in whole microseconds; less than one fires at once.
#pragma once

#include <chrono>

#include "tarn/kqueue.h"
#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

class Timer;

// One wait on a Timer.
class TimerWait {
  public:
    Poll<Result<void>> poll(Context& cx);

  private:
    friend class Timer;
    explicit TimerWait(Timer& timer) noexcept : timer_(&timer) {}
    Timer* timer_;
};

class Timer {
  public:
    explicit Timer(Duration duration) noexcept : duration_(duration) {}
    template <class Rep, class Period>
    explicit Timer(std::chrono::duration<Rep, Period> d) noexcept : duration_(to_duration(d)) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    TimerWait wait() noexcept { return TimerWait(*this); }
    Duration duration() const noexcept { return duration_; }
    const TaskContext& ctx() const noexcept { return ctx_; }

  private:
    friend class TimerWait;
    template <class Rep, class Period>
    static Duration to_duration(std::chrono::duration<Rep, Period> d) noexcept {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        if (ns <= 0) return {};
        return {static_cast<uint64_t>(ns / 1'000'000'000),
                static_cast<uint32_t>(ns % 1'000'000'000)};
    }

    Duration duration_;
    TaskContext ctx_;
};

}  // namespace tarn
