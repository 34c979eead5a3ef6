// Runtime benchmark: cross-thread wakes through a Signal against a bare eventfd+epoll
// loop, a framed ping-pong through IpcSocket against blocking calls (the floor),
// arming and firing many timers at once, and timers due together expiring all in one
// wake against one per wake.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "frame_echo.h"
#include "rt/bsd/timer_turn_limit.h"
#include "tarn/tarn.h"

namespace {

using bench::Clock;
using bench::echo_peer;
using bench::ns_since;
using bench::read_frame;
using bench::write_frame;
using tarn::Result;
using tarn::Task;

void spin_until(const std::atomic<uint64_t>& v, uint64_t want) {
    while (v.load(std::memory_order_acquire) < want) std::this_thread::yield();
}

struct WakeFigures {
    double latency_ns;    // raise -> waiting side has run, one at a time
    double raises_per_s;  // raises sent back to back, until the waiting side saw the last
};

// --- (a) wakes through a Signal ---------------------------------------------------

Task<> signal_consumer(tarn::Signal* sig, std::atomic<uint64_t>* sent, std::atomic<uint64_t>* seen,
                       uint64_t last) {
    while (seen->load() < last) {
        co_await sig->recv();
        seen->store(sent->load(std::memory_order_acquire), std::memory_order_release);
    }
}

WakeFigures bench_signal(int rounds, int burst) {
    auto rt = *tarn::Tarn::create();
    auto handle = *tarn::Tarn::start(rt, "bench");
    tarn::Signal sig;
    tarn::Signaller tx = sig.signaller();
    std::atomic<uint64_t> sent{0}, seen{0};
    const uint64_t last = uint64_t(rounds) + uint64_t(burst);
    (void)rt->spawn(signal_consumer(&sig, &sent, &seen, last));

    auto t0 = Clock::now();
    for (int i = 1; i <= rounds; ++i) {
        sent.store(i, std::memory_order_release);
        tx.signal();
        spin_until(seen, i);
    }
    double latency = ns_since(t0) / rounds;

    t0 = Clock::now();
    for (uint64_t i = rounds + 1; i <= last; ++i) {
        sent.store(i, std::memory_order_release);
        tx.signal();
    }
    spin_until(seen, last);
    double secs = ns_since(t0) / 1e9;
    double raises = double(burst) / secs;
    (void)rt->spawn([]() -> Task<> { co_await tarn::Tarn::stop(); }());
    (void)std::move(handle).join();
    return {latency, raises};
}

// --- (a') the same over a bare eventfd + epoll loop ---------------------------------

WakeFigures bench_eventfd(int rounds, int burst) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    int ev = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event reg{};
    reg.events = EPOLLIN;
    epoll_ctl(ep, EPOLL_CTL_ADD, ev, &reg);
    std::atomic<uint64_t> sent{0}, seen{0};
    const uint64_t last = uint64_t(rounds) + uint64_t(burst);
    std::thread loop([&] {
        while (seen.load() < last) {
            epoll_event out;
            if (epoll_wait(ep, &out, 1, -1) != 1) continue;
            uint64_t count;
            if (read(ev, &count, sizeof(count)) != sizeof(count)) continue;
            seen.store(sent.load(std::memory_order_acquire), std::memory_order_release);
        }
    });
    const uint64_t one = 1;
    auto t0 = Clock::now();
    for (int i = 1; i <= rounds; ++i) {
        sent.store(i, std::memory_order_release);
        if (write(ev, &one, sizeof(one)) != sizeof(one)) std::abort();
        spin_until(seen, i);
    }
    double latency = ns_since(t0) / rounds;
    t0 = Clock::now();
    for (uint64_t i = rounds + 1; i <= last; ++i) {
        sent.store(i, std::memory_order_release);
        if (write(ev, &one, sizeof(one)) != sizeof(one)) std::abort();
    }
    spin_until(seen, last);
    double secs = ns_since(t0) / 1e9;
    double raises = double(burst) / secs;
    loop.join();
    close(ev);
    close(ep);
    return {latency, raises};
}

// --- (b) framed ping-pong -----------------------------------------------------------

double blocking_pingpong(int rounds, size_t size) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread peer = echo_peer(fds[1]);
    std::vector<uint8_t> out(size, 'p'), in;
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!write_frame(fds[0], out.data(), uint32_t(size)) || !read_frame(fds[0], in))
            std::abort();
    }
    double per = ns_since(t0) / rounds;
    close(fds[0]);
    peer.join();
    return per;
}

Task<Result<void>> tarn_client(tarn::SysSock* sock, int rounds, size_t size) {
    std::vector<uint8_t> out(size, 'p'), in(65536);
    tarn::RecvOp rx = tarn::IpcSocket::recv(*sock, in);
    for (int i = 0; i < rounds; ++i) {
        if (auto r = co_await tarn::IpcSocket::send(*sock, out); !r) co_return r;
        auto n = co_await rx;
        if (!n) co_return tarn::Unexpected(n.error());
    }
    co_return Result<void>{};
}

double tarn_pingpong(int rounds, size_t size) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread peer = echo_peer(fds[1]);
    auto rt = *tarn::Tarn::create();
    auto handle = *tarn::Tarn::start(rt, "bench");
    double per;
    {
        auto sock = tarn::SysSock::from_raw_fd(fds[0]);
        (void)sock.set_nonblocking();
        auto t0 = Clock::now();
        if (!rt->block_on(tarn_client(&sock, rounds, size)).has_value()) std::abort();
        per = ns_since(t0) / rounds;
    }  // closing the socket ends the peer
    peer.join();
    (void)rt->spawn([]() -> Task<> { co_await tarn::Tarn::stop(); }());
    (void)std::move(handle).join();
    return per;
}

template <class F>
double best_of(int tries, F f) {
    double best = 1e300;
    for (int i = 0; i < tries; ++i) best = std::min(best, f());
    return best;
}

// --- (c) many timers at once ---------------------------------------------------------

Task<> fire_once(tarn::Duration d, std::atomic<uint64_t>* fired, std::atomic<uint64_t>* failed) {
    tarn::Timer timer(d);
    auto r = co_await timer.wait();
    (r ? fired : failed)->fetch_add(1, std::memory_order_release);
}

struct TimerFigures {
    double per_s;     // timers armed and fired per second
    uint64_t failed;  // waits that could not register
};

// `count` tasks each arm a 1 ms timer at once; timed until every wait has finished.
TimerFigures bench_timers(int count) {
    auto rt = *tarn::Tarn::create();
    auto handle = *tarn::Tarn::start(rt, "bench");
    std::atomic<uint64_t> fired{0}, failed{0};
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) (void)rt->spawn(fire_once({0, 1'000'000}, &fired, &failed));
    while (fired.load(std::memory_order_acquire) + failed.load(std::memory_order_acquire) <
           uint64_t(count))
        std::this_thread::yield();
    const double secs = ns_since(t0) / 1e9;
    (void)rt->spawn([]() -> Task<> { co_await tarn::Tarn::stop(); }());
    (void)std::move(handle).join();
    return {count / secs, failed.load()};
}

// --- (d) timers due together: how fast they expire -----------------------------------

Task<> expire_once(tarn::Duration d, std::atomic<uint64_t>* fired) {
    tarn::Timer timer(d);
    if (co_await timer.wait()) fired->fetch_add(1, std::memory_order_release);
}

// Holds the runtime's thread for `d`; when it lets go.
Task<> hold_for(std::chrono::milliseconds d, Clock::time_point* released) {
    std::this_thread::sleep_for(d);
    *released = Clock::now();
    co_return;
}

// `count` timers of 50 ms, all due by the time the runtime's thread, held meanwhile, is
// free again: timers expired per second from then until the last has fired. With
// `per_wake` 1 each wake of the timerfd takes one due timer, as the runtime did before
// it took every due timer in one wake.
double bench_expiry(int count, size_t per_wake) {
    tarn::detail::timer_turn_limit.store(per_wake);
    auto rt = *tarn::Tarn::create();
    auto handle = *tarn::Tarn::start(rt, "bench");
    std::atomic<uint64_t> fired{0};
    Clock::time_point released;
    // Tasks are first polled in the order spawned: every timer is set before the hold.
    for (int i = 0; i < count; ++i) (void)rt->spawn(expire_once({0, 50'000'000}, &fired));
    (void)rt->spawn(hold_for(std::chrono::milliseconds(200), &released));
    while (fired.load(std::memory_order_acquire) < uint64_t(count)) std::this_thread::yield();
    const double secs = std::chrono::duration<double>(Clock::now() - released).count();
    (void)rt->spawn([]() -> Task<> { co_await tarn::Tarn::stop(); }());
    (void)std::move(handle).join();
    tarn::detail::timer_turn_limit.store(SIZE_MAX);
    return count / secs;
}

// Room for a descriptor per timer, should timers take one.
void raise_descriptor_limit(rlim_t want) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    lim.rlim_cur = std::max(lim.rlim_cur, want);
    lim.rlim_max = std::max(lim.rlim_max, lim.rlim_cur);
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

}  // namespace

int main() {
    constexpr int kWakeRounds = 20000, kBurst = 200000, kPingRounds = 20000, kTries = 3;

    WakeFigures sig{1e300, 0}, efd{1e300, 0};
    for (int i = 0; i < kTries; ++i) {
        WakeFigures s = bench_signal(kWakeRounds, kBurst);
        WakeFigures e = bench_eventfd(kWakeRounds, kBurst);
        sig = {std::min(sig.latency_ns, s.latency_ns), std::max(sig.raises_per_s, s.raises_per_s)};
        efd = {std::min(efd.latency_ns, e.latency_ns), std::max(efd.raises_per_s, e.raises_per_s)};
    }
    std::printf("cross-thread wake (best of %d)\n", kTries);
    std::printf("  latency    Signal %8.0f ns   eventfd+epoll %8.0f ns   ratio %.2fx\n",
                sig.latency_ns, efd.latency_ns, sig.latency_ns / efd.latency_ns);
    std::printf("  throughput Signal %8.0f k/s  eventfd+epoll %8.0f k/s  ratio %.2fx\n",
                sig.raises_per_s / 1e3, efd.raises_per_s / 1e3,
                sig.raises_per_s / efd.raises_per_s);

    std::printf("framed ping-pong over a socket pair, per round trip (best of %d)\n", kTries);
    for (size_t size : {64u, 4096u}) {
        double floor = best_of(kTries, [&] { return blocking_pingpong(kPingRounds, size); });
        double ours = best_of(kTries, [&] { return tarn_pingpong(kPingRounds, size); });
        std::printf(
            "  %5zu B  IpcSocket on Tarn %7.0f ns   blocking floor %7.0f ns   ratio %.2fx "
            "(target <= 1.50x)\n",
            size, ours, floor, ours / floor);
    }

    raise_descriptor_limit(100000 + 1024);
    std::printf("timers of 1 ms armed at once and fired (best of %d)\n", kTries);
    for (int count : {10000, 100000}) {
        TimerFigures best{0, 0};
        for (int i = 0; i < kTries; ++i) {
            TimerFigures t = bench_timers(count);
            best = {std::max(best.per_s, t.per_s), std::max(best.failed, t.failed)};
        }
        std::printf("  %6d timers  %8.0f k/s  (%llu failed to register)\n", count, best.per_s / 1e3,
                    static_cast<unsigned long long>(best.failed));
    }

    constexpr int kDueTogether = 20000;
    double one = 0, every = 0;
    for (int i = 0; i < kTries; ++i) {
        one = std::max(one, bench_expiry(kDueTogether, 1));
        every = std::max(every, bench_expiry(kDueTogether, SIZE_MAX));
    }
    std::printf("%d timers due together, expired per second (best of %d)\n", kDueTogether, kTries);
    std::printf(
        "  every due timer per wake %8.0f k/s   one per wake (before) %8.0f k/s   ratio %.1fx "
        "(target >= 10x)\n",
        every / 1e3, one / 1e3, every / one);
    return 0;
}
