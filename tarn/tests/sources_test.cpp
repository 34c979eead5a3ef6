// Timers, signal sources and the main queue on a real runtime.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

// SIGUSR2 is sent to the whole process below, so every thread must block it; blocked
// before main(), every thread of the test program inherits that.
const bool kUsr2Blocked = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}();

constexpr Duration kLongest{9'223'372'036'854, 775'807'000};  // 2^63 - 1 microseconds
constexpr Duration kTooLong{9'223'372'036'854, 775'808'000};  // 2^63 microseconds

int open_descriptors() {
    int n = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n - 1;  // the directory's own
}

bool is_blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Polls a wait once, so that it registers, and finishes; the wait stays registered.
template <class Wait>
struct Start {
    Wait wait;
    Poll<Unit> poll(Context& cx) {
        EXPECT_FALSE(wait.poll(cx).has_value());
        return Unit{};
    }
};
template <class Wait>
Start(Wait) -> Start<Wait>;

TEST(DurationTest, MicrosecondsAreCountedWithoutOverflow) {
    struct Case {
        Duration d;
        std::optional<int64_t> micros;
    };
    const Case cases[] = {
        {{1, 500'000'000}, 1'500'000},
        {{0, 999}, 0},
        {{0, 1'000}, 1},
        {kLongest, INT64_MAX},
        {kTooLong, std::nullopt},
        {{UINT64_MAX, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.d.micros(), c.micros) << c.d.secs << "s " << c.d.nanos;
}

using TimerTest = RuntimeFixture;

Task<Result<bool>> wait_twice(Duration d) {
    Timer timer(d);
    const auto t0 = std::chrono::steady_clock::now();
    if (auto r = co_await timer.wait(); !r) co_return r.error();
    if (!timer.ctx().is_none()) co_return false;
    if (auto r = co_await timer.wait(); !r) co_return r.error();  // registers afresh
    co_return std::chrono::steady_clock::now() - t0 >=
        std::chrono::seconds(d.secs) * 2 + std::chrono::nanoseconds(d.nanos) * 2;
}

TEST_F(TimerTest, TimersFireAndCanBeWaitedForAgain) {
    for (Duration d : {Duration{0, 2'000'000}, Duration{0, 0}, Duration{0, 999}}) {
        auto fired = rt->block_on(wait_twice(d));
        ASSERT_TRUE(fired.ok()) << fired.error().message();
        EXPECT_TRUE(*fired) << d.nanos << " ns";
    }
}

Task<> wait_for(Duration d, std::atomic<int>* fired) {
    Timer timer(d);
    if (co_await timer.wait()) fired->fetch_add(1);
}

TEST_F(TimerTest, ManyTimersAtOnceAllFireAndLeaveNothingOpen) {
    constexpr int kTimers = 300;
    const int before = open_descriptors();
    std::atomic<int> fired{0};
    for (int i = 0; i < kTimers; ++i) {
        const Duration d{0, static_cast<uint32_t>((kTimers - i) % 7 * 1'000'000)};
        ASSERT_TRUE(rt->spawn(wait_for(d, &fired)).ok());
    }
    ASSERT_TRUE(eventually([&] { return fired == kTimers; }));
    EXPECT_EQ(open_descriptors(), before);
}

// Leaves a timer waiting and returns: dropping it removes the registration.
Task<bool> drop_waiting(Duration d) {
    Timer timer(d);
    co_await Start{timer.wait()};
    co_return timer.ctx().is_issued();
}

TEST_F(TimerTest, DroppingAWaitingTimerRemovesItsRegistration) {
    const int before = open_descriptors();
    for (Duration d : {Duration{3600, 0}, kLongest, Duration{0, 0}}) {
        auto waiting = rt->block_on(drop_waiting(d));
        ASSERT_TRUE(waiting.ok());
        EXPECT_TRUE(*waiting);
        EXPECT_EQ(open_descriptors(), before) << d.secs << "s " << d.nanos;
    }
    // Nothing fires for the dropped timers later: the runtime goes on serving.
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(rt->block_on(drop_waiting({0, 0})).ok());
}

// The timer fires while the task waits on something else, and is dropped unconsumed.
Task<bool> drop_fired(Probe* probe) {
    Timer timer(Duration{0, 0});
    co_await Start{timer.wait()};
    co_await *probe;  // polled again when the timer fires
    co_return timer.ctx().is_ready();
}

TEST_F(TimerTest, DroppingAFiredTimerRemovesNothing) {
    Probe probe;
    std::optional<Result<bool>> dropped;
    std::thread waiter([&] { dropped = rt->block_on(drop_fired(&probe)); });
    ASSERT_TRUE(eventually([&] { return probe.polls >= 2; }));
    probe.finish = true;
    probe.clone_waker().wake_by_ref();
    waiter.join();
    ASSERT_TRUE(dropped->ok());
    EXPECT_TRUE(**dropped);
}

TEST(TimerDeathTest, TwoToTheSixtyThirdMicrosecondsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto rt = *Tarn::create();
            auto handle = Tarn::start(rt, "IPC");
            (void)rt->block_on(drop_waiting(kTooLong));
        },
        "Timer value too large");
}

using SignalSourceTest = RuntimeFixture;

Task<> count_deliveries(SignalSource* source, Probe* between, std::atomic<int>* delivered) {
    for (int i = 0; i < 2; ++i) {
        if (!co_await source->recv()) co_return;
        delivered->fetch_add(1);
    }
    co_await *between;  // no wait registered while here
    if (co_await source->recv()) delivered->fetch_add(1);
}

TEST_F(SignalSourceTest, SignalsSentToTheProcessReachTheWaitingSource) {
    ASSERT_TRUE(kUsr2Blocked);
    SignalSource source(SIGUSR2);
    Probe between;
    std::atomic<int> delivered{0};
    ASSERT_TRUE(rt->spawn(count_deliveries(&source, &between, &delivered)).ok());
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(::kill(::getpid(), SIGUSR2), 0);
        ASSERT_TRUE(eventually([&] { return delivered == i; }));
    }
    // A delivery while no wait is registered stays pending for the next wait.
    ASSERT_TRUE(eventually([&] { return between.polls == 1; }));
    ASSERT_EQ(::kill(::getpid(), SIGUSR2), 0);
    between.finish = true;
    between.clone_waker().wake_by_ref();
    ASSERT_TRUE(eventually([&] { return delivered == 3; }));
    stop_and_join();  // the task goes before the source it uses
}

struct MaskFacts {
    bool blocked_while_waiting = false;
    bool unblocked_after_drop = false;
    bool delivered = false;
    bool pending_after_drop = true;
    bool unblocked_at_end = false;
};

// Runs on a thread of its own with SIGHUP not blocked; the test sends SIGHUP to that
// thread only, once `ready` is set.
Task<> mask_scenario(MaskFacts* facts, std::atomic<int>* step, Probe* between) {
    {
        SignalSource hangup(SIGHUP);
        co_await Start{hangup.recv()};
        facts->blocked_while_waiting = is_blocked(SIGHUP);
    }  // dropped while waiting: registration removed, mask restored
    facts->unblocked_after_drop = !is_blocked(SIGHUP);
    {
        SignalSource hangup(SIGHUP);
        auto wait = hangup.recv();
        step->store(1);  // the test sends SIGHUP
        facts->delivered = (co_await wait).ok();
        step->store(2);  // the test sends SIGHUP again, with no wait registered
        co_await *between;
    }  // dropped with a delivery pending: it is discarded, not run
    sigset_t pending;
    sigpending(&pending);
    facts->pending_after_drop = sigismember(&pending, SIGHUP) == 1;
    facts->unblocked_at_end = !is_blocked(SIGHUP);
    co_await Tarn::stop();
}

TEST(SignalSourceMaskTest, TheLastSourceToGoRestoresTheMaskAndDiscardsWhatIsPending) {
    MaskFacts facts;
    std::atomic<int> step{0};
    Probe between;
    auto rt = *Tarn::create();
    ASSERT_TRUE(rt->spawn(mask_scenario(&facts, &step, &between)).ok());
    std::thread runner([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        EXPECT_TRUE(Tarn::run(rt).ok());
    });
    ASSERT_TRUE(eventually([&] { return step == 1; }));
    ASSERT_EQ(::pthread_kill(runner.native_handle(), SIGHUP), 0);
    ASSERT_TRUE(eventually([&] { return step == 2 && between.polls == 1; }));
    ASSERT_EQ(::pthread_kill(runner.native_handle(), SIGHUP), 0);
    between.finish = true;
    between.clone_waker().wake_by_ref();
    runner.join();

    EXPECT_TRUE(facts.blocked_while_waiting);
    EXPECT_TRUE(facts.unblocked_after_drop);
    EXPECT_TRUE(facts.delivered);
    EXPECT_FALSE(facts.pending_after_drop);
    EXPECT_TRUE(facts.unblocked_at_end);
}

using MainQueueTest = RuntimeFixture;

Task<std::thread::id> thread_id() {
    co_return std::this_thread::get_id();
}
Task<Result<void>> serve_main_queue() {
    co_return Tarn::register_main_queue();
}

TEST_F(MainQueueTest, CallablesFromOtherThreadsRunInOrderOnTheReactorThread) {
    constexpr int kPosters = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kPosters);  // written on the runtime thread only
    std::atomic<int> ran{0}, elsewhere{0};
    std::thread::id reactor;
    auto record = [&](int poster, int n) {
        return [&, poster, n] {
            if (std::this_thread::get_id() != reactor) elsewhere.fetch_add(1);
            seen[poster].push_back(n);
            ran.fetch_add(1, std::memory_order_release);
        };
    };
    auto id = rt->block_on(thread_id());
    ASSERT_TRUE(id.ok());
    reactor = *id;
    // Posted before any runtime serves the queue: it waits for one.
    ASSERT_TRUE(MainQueue::post(record(0, 0)).ok());
    ASSERT_TRUE(rt->block_on(serve_main_queue()).ok());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int n = p == 0 ? 1 : 0; n < kEach; ++n)
                EXPECT_TRUE(MainQueue::post(record(p, n)).ok());
        });
    for (auto& t : posters) t.join();
    ASSERT_TRUE(
        eventually([&] { return ran.load(std::memory_order_acquire) == kPosters * kEach; }));
    EXPECT_EQ(elsewhere, 0);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), size_t{kEach});
        for (int n = 0; n < kEach; ++n) ASSERT_EQ(seen[p][n], n) << "poster " << p;
    }
}

// Keeps the calling thread on one processor.
bool pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}
// Keeps the reactor thread on the processor it runs on; that processor.
Task<int> pin_reactor() {
    const int cpu = ::sched_getcpu();
    co_return pin_to(cpu) ? cpu : -1;
}

// Each post may be the last for a while, so its own wake-up must find its callable. The
// poster shares the reactor's processor: the reactor, woken, often runs before the
// poster goes on.
TEST_F(MainQueueTest, EachPostRunsWithoutWaitingForALaterOne) {
    constexpr int kPosts = 500;
    ASSERT_TRUE(rt->block_on(serve_main_queue()).ok());
    auto cpu = rt->block_on(pin_reactor());
    ASSERT_TRUE(cpu.ok() && *cpu >= 0);
    std::atomic<int> ran{0};
    std::thread poster([&, cpu = *cpu] {
        ASSERT_TRUE(pin_to(cpu));
        for (int n = 1; n <= kPosts; ++n) {
            ASSERT_TRUE(MainQueue::post([&] { ran.fetch_add(1, std::memory_order_release); }).ok());
            ASSERT_TRUE(eventually([&] { return ran.load(std::memory_order_acquire) == n; }, 10s))
                << "post " << n << " did not run";
        }
    });
    poster.join();
}

}  // namespace
}  // namespace tarn::test
