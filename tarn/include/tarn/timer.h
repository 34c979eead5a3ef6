// `Timer`: a one-shot delay on the runtime.
//
//   Timer timer(std::chrono::milliseconds(250));
//   if (auto r = co_await timer.wait(); !r) ...   // the registration failed
//
// The first poll of a wait registers the timer with the runtime of the task; the wait
// finishes once it fires. Waiting again after it fired starts it afresh. A timer is
// used by one task, on that task's runtime thread, and must not move while it waits.
// Dropping it while it waits removes the registration; a failure to remove it ends the
// process. Once its runtime has stopped there is nothing left to remove, and it may be
// dropped on any thread. Durations are counted in whole microseconds; less than one
// fires at once.
// A std::chrono duration is taken without overflow, whatever its type: a wait of 2^63
// microseconds or more ends the process at registration ("Timer value too large"),
// and every shorter one waits at least as long as asked (a deadline past the end of
// the monotonic clock is held there). Every timer of a runtime is served by one
// descriptor of that runtime.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "tarn/kqueue.h"
#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

class Tarn;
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
    // Exact to the nanosecond, a part of one rounded up; beyond the range of Duration
    // (far beyond 2^63 microseconds) it holds the longest Duration.
    template <class Rep, class Period>
    static Duration to_duration(std::chrono::duration<Rep, Period> d) noexcept {
        constexpr Duration kLongest{UINT64_MAX, 999'999'999};
        constexpr auto num = static_cast<uint64_t>(Period::num);
        constexpr auto den = static_cast<uint64_t>(Period::den);
        if constexpr (std::is_floating_point_v<Rep>) {
            const long double secs = static_cast<long double>(d.count()) * num / den;
            if (!(secs > 0)) return {};                            // not positive, or not a number
            if (secs >= 18446744073709551616.0L) return kLongest;  // 2^64 seconds
            const long double whole = std::floor(secs);
            const long double nanos = std::ceil((secs - whole) * 1e9L);
            return carry(static_cast<uint64_t>(whole), static_cast<uint64_t>(nanos));
        } else {
            if (d.count() <= 0) return {};
            // count * num fits 128 bits: both factors fit 64.
            __extension__ using Wide = unsigned __int128;
            const Wide total = static_cast<Wide>(static_cast<uint64_t>(d.count())) * num;
            const Wide secs = total / den;
            if (secs > UINT64_MAX) return kLongest;
            const Wide rest = total % den;  // below one second, in 1/den
            const Wide nanos = (rest * 1'000'000'000 + den - 1) / den;
            return carry(static_cast<uint64_t>(secs), static_cast<uint64_t>(nanos));
        }
    }
    // Seconds and up to one second of nanoseconds, as a Duration.
    static constexpr Duration carry(uint64_t secs, uint64_t nanos) noexcept {
        if (nanos < 1'000'000'000) return {secs, static_cast<uint32_t>(nanos)};
        if (secs == UINT64_MAX) return {UINT64_MAX, 999'999'999};
        return {secs + 1, 0};
    }

    Duration duration_;
    TaskContext ctx_;
    std::weak_ptr<Tarn> registered_with_;  // the runtime of the last registration
};

}  // namespace tarn
