// Timers in the kernel event queue without a descriptor each: every timer of a queue
// waits in one ordered set of deadlines, and a single timerfd, registered in epoll
// once, is set for the earliest of them. Timers and sockets then do not share the
// process's descriptor limit.
#include <sys/timerfd.h>

#include <ctime>

#include "rt/bsd/kqueue_impl.h"
#include "rt/bsd/timer_turn_limit.h"
#include "tarn/runtime.h"

namespace tarn {

std::atomic<std::size_t> detail::timer_turn_limit{SIZE_MAX};

namespace {

int64_t monotonic_now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// `now` plus `micros`, held at the clock's end rather than wrapping: such a wait
// outlasts the process either way.
int64_t deadline_after(int64_t now, int64_t micros) {
    constexpr int64_t kEnd = INT64_MAX;
    if (micros > (kEnd - now) / 1000) return kEnd;
    return now + micros * 1000;
}

}  // namespace

Result<void> Kqueue::Impl::open_timer_fd() {
    timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_fd < 0) return Unexpected(last_os_error());
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: stays ready until the expiry is read
    ev.data.u64 = epoll_token(EpollKind::Timers, timer_fd);
    if (::epoll_ctl(epfd, EPOLL_CTL_ADD, timer_fd, &ev) != 0) return Unexpected(last_os_error());
    return {};
}

Result<void> Kqueue::Impl::add_timer(const TimerEvent& t, uint64_t& replaced_key) {
    std::optional<int64_t> micros = t.time.micros();
    if (!micros) detail::fatal("Timer value too large");
    if (auto known = timers.find(t.id); known != timers.end()) {
        replaced_key = known->second->second.key;
        deadlines.erase(known->second);
        timers.erase(known);
    }
    // Equal deadlines fire in the order they were set.
    const DeadlineKey when{deadline_after(monotonic_now_ns(), *micros), next_timer_seq++};
    auto it = deadlines.emplace(when, TimerEntry{t.id, t.key, t.time}).first;
    timers.emplace(t.id, it);
    if (it == deadlines.begin()) {
        if (Result<void> r = arm_timer_fd(); !r) {
            timers.erase(t.id);
            deadlines.erase(it);
            return r;
        }
    }
    return {};
}

Result<void> Kqueue::Impl::arm_timer_fd() {
    itimerspec spec{};  // all zero: disarmed
    if (!deadlines.empty()) {
        const int64_t at = deadlines.begin()->first.first;
        if (at == armed_for) return {};
        // An absolute time already past expires at once; it is never zero (disarm).
        spec.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
        if (at == 0) spec.it_value.tv_nsec = 1;
    } else if (armed_for == 0) {
        return {};
    }
    if (::timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        return Unexpected(last_os_error());
    armed_for = deadlines.empty() ? 0 : deadlines.begin()->first.first;
    return {};
}

std::optional<uint64_t> Kqueue::Impl::remove_timer(uint64_t id) {
    auto known = timers.find(id);
    if (known == timers.end()) return std::nullopt;
    const uint64_t key = known->second->second.key;
    deadlines.erase(known->second);
    timers.erase(known);
    // An earlier setting left in place only wakes the reactor once for nothing; an
    // empty set disarms, so nothing at all is left behind.
    if (deadlines.empty()) (void)arm_timer_fd();
    return key;
}

std::size_t Kqueue::timer_count() const {
    std::lock_guard lock(impl_->io_mutex);
    return impl_->deadlines.size();
}

std::vector<uint64_t> Kqueue::Impl::drop_timers() {
    std::vector<uint64_t> keys;
    for (auto& [when, entry] : deadlines) keys.push_back(entry.key);
    deadlines.clear();
    timers.clear();
    timer_turn = false;
    (void)arm_timer_fd();
    return keys;
}

std::optional<KqueueEvent> Kqueue::Impl::start_timer_turn() {
    uint64_t expirations;
    [[maybe_unused]] ssize_t n = ::read(timer_fd, &expirations, sizeof(expirations));
    armed_for = 0;  // fired or reset: set again for what is left when the turn ends
    timer_turn = true;
    timer_turn_until = monotonic_now_ns();
    timer_turn_left = detail::timer_turn_limit.load(std::memory_order_relaxed);
    return next_timer_of_turn();
}

std::optional<KqueueEvent> Kqueue::Impl::next_timer_of_turn() {
    if (timer_turn_left > 0 && !deadlines.empty() &&
        deadlines.begin()->first.first <= timer_turn_until) {
        --timer_turn_left;
        auto first = deadlines.begin();
        const TimerEntry entry = first->second;
        timers.erase(entry.id);
        deadlines.erase(first);
        return KqueueEvent(TimerEvent{entry.id, entry.key, entry.time});
    }
    timer_turn = false;
    // The next deadline, possibly already due: then the timerfd is ready again at once
    // and a later wait takes it, after whatever else is ready.
    if (Result<void> r = arm_timer_fd(); !r)
        detail::fatal("setting the timer failed: " + r.error().message());
    return std::nullopt;
}

}  // namespace tarn
