// Timers, signal sources and the main queue on a real runtime.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tarn/testing/end_with_parent.h"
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

// std::chrono durations of every kind: exact where a wait is possible, never wrapped
// into a short one; only 2^63 microseconds or more are too long.
struct ChronoCase {
    const char* name;
    Duration taken;
    bool too_long;
};
template <class Rep, class Period>
ChronoCase chrono_case(const char* name, std::chrono::duration<Rep, Period> d, Duration expected) {
    const Duration taken = Timer(d).duration();
    EXPECT_EQ(taken, expected) << name << ": " << taken.secs << "s " << taken.nanos << "ns";
    return {name, taken, !taken.micros().has_value()};
}

TEST(DurationTest, ChronoDurationsAreTakenWithoutWrapping) {
    using namespace std::chrono;
    constexpr Duration kHeld{UINT64_MAX, 999'999'999};
    const ChronoCase waits[] = {
        chrono_case("years(300)", years(300), {9'467'085'600, 0}),
        chrono_case("hours(3'000'000)", hours(3'000'000), {10'800'000'000, 0}),
        chrono_case("days(106'751'991)", days(106'751'991), {9'223'372'022'400, 0}),
        chrono_case("microseconds::max()", microseconds::max(), kLongest),
        chrono_case("nanoseconds::max()", nanoseconds::max(), {9'223'372'036, 854'775'807}),
        chrono_case("1.5 s as double", duration<double>(1.5), {1, 500'000'000}),
        chrono_case("one picosecond", duration<int64_t, std::pico>(1), {0, 1}),
        chrono_case("1,001 picoseconds", duration<int64_t, std::pico>(1001), {0, 2}),
        chrono_case("zero", seconds(0), {}),
        chrono_case("negative", milliseconds(-5), {}),
        chrono_case("negative double", duration<double>(-1e300), {}),
        chrono_case("NaN as double", duration<double>(std::nan("")), {}),
    };
    for (const ChronoCase& c : waits) EXPECT_FALSE(c.too_long) << c.name;
    const ChronoCase too_long[] = {
        chrono_case("milliseconds::max()", milliseconds::max(),
                    {9'223'372'036'854'775, 807'000'000}),
        chrono_case("minutes::max()", minutes::max(), kHeld),
        chrono_case("hours::max()", hours::max(), kHeld),
        chrono_case("2^63 microseconds", duration<uint64_t, std::micro>(uint64_t{1} << 63),
                    kTooLong),
        chrono_case("unsigned seconds::max()", duration<uint64_t>(UINT64_MAX), {UINT64_MAX, 0}),
        chrono_case("1e300 s as double", duration<double>(1e300), kHeld),
    };
    for (const ChronoCase& c : too_long) EXPECT_TRUE(c.too_long) << c.name;
}

using TimerTest = RuntimeFixture;

Task<Result<bool>> wait_twice(Duration d) {
    Timer timer(d);
    const auto t0 = std::chrono::steady_clock::now();
    if (auto r = co_await timer.wait(); !r) co_return Unexpected(r.error());
    if (!timer.ctx().is_none()) co_return false;
    if (auto r = co_await timer.wait(); !r) co_return Unexpected(r.error());  // registers afresh
    co_return std::chrono::steady_clock::now() - t0 >=
        std::chrono::seconds(d.secs) * 2 + std::chrono::nanoseconds(d.nanos) * 2;
}

TEST_F(TimerTest, TimersFireAndCanBeWaitedForAgain) {
    for (Duration d : {Duration{0, 2'000'000}, Duration{0, 0}, Duration{0, 999}}) {
        auto fired = finish_within(*rt, wait_twice(d), std::chrono::seconds(10));
        ASSERT_TRUE(fired) << "a timer of " << d.nanos << " ns did not fire twice within 10 s";
        ASSERT_TRUE(fired->has_value()) << fired->error().message();
        EXPECT_TRUE(**fired) << d.nanos << " ns";
    }
}

Task<> wait_for(Duration d, std::atomic<int>* fired) {
    Timer timer(d);
    auto r = co_await timer.wait();
    if (r) fired->fetch_add(1);
}

TEST_F(TimerTest, ManyTimersAtOnceAllFireAndLeaveNothingOpen) {
    constexpr int kTimers = 300;
    const int before = open_descriptors();
    std::atomic<int> fired{0};
    for (int i = 0; i < kTimers; ++i) {
        const Duration d{0, static_cast<uint32_t>((kTimers - i) % 7 * 1'000'000)};
        ASSERT_TRUE(rt->spawn(wait_for(d, &fired)).has_value());
    }
    ASSERT_TRUE(eventually([&] { return fired == kTimers; }));
    EXPECT_EQ(open_descriptors(), before);
}

// One timer among many: when its deadline can lie (between the clock read just before
// and just after it registered, plus its duration), and where it came in the firing.
struct FiringLog {
    std::mutex mutex;
    std::vector<int> order;
    int failed = 0;
};
struct DeadlineSpan {
    std::chrono::steady_clock::time_point earliest, latest;
};

Task<> fire_and_log(int index, Duration d, DeadlineSpan* span, FiringLog* log) {
    Timer timer(d);
    const auto before = std::chrono::steady_clock::now();
    co_await Start{timer.wait()};
    const auto after = std::chrono::steady_clock::now();
    const auto length = std::chrono::nanoseconds(d.nanos);
    *span = {before + length, after + length};
    auto fired = co_await timer.wait();
    std::lock_guard lock(log->mutex);
    if (fired && timer.ctx().is_none())
        log->order.push_back(index);
    else
        ++log->failed;
}

// Lowers the soft descriptor limit for one test.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST_F(TimerTest, TenThousandTimersUnderALowDescriptorLimitFireInDeadlineOrder) {
    constexpr int kTimers = 10'000;
    DescriptorLimit limit(256);
    ASSERT_TRUE(limit.ok());
    const int before = open_descriptors();
    // Durations 0 to 300 ms, 30 us apart, in shuffled order.
    std::vector<int> steps(kTimers);
    std::iota(steps.begin(), steps.end(), 0);
    std::shuffle(steps.begin(), steps.end(), std::mt19937(18));
    std::vector<DeadlineSpan> spans(kTimers);
    FiringLog log;
    for (int i = 0; i < kTimers; ++i) {
        const Duration d{0, static_cast<uint32_t>(steps[i] * 30'000)};
        ASSERT_TRUE(rt->spawn(fire_and_log(i, d, &spans[i], &log)).has_value());
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(log.mutex);
        return static_cast<int>(log.order.size()) + log.failed == kTimers;
    })) << "not every timer fired or failed in time";
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.failed, 0) << "timers whose wait failed";
    // No timer fired after one whose deadline surely came later.
    for (size_t k = 1; k < log.order.size(); ++k) {
        const DeadlineSpan& first = spans[log.order[k - 1]];
        const DeadlineSpan& next = spans[log.order[k]];
        ASSERT_LE(first.earliest, next.latest) << "firing " << k << " came out of order";
    }
    EXPECT_EQ(open_descriptors(), before);
}

// A long timer, then a short one set while it waits, raced: the short one must win.
Task<Result<bool>> long_outlasts_short(Duration long_duration) {
    Timer long_timer(long_duration);
    Timer short_timer(std::chrono::milliseconds(20));
    auto long_wait = long_timer.wait();
    co_await Start<decltype(long_wait)&>{long_wait};
    auto short_wait = short_timer.wait();
    auto won = co_await race(long_wait, short_wait);
    if (won.index() == 0)
        co_return std::get<0>(won).has_value() ? Result<bool>(false)
                                               : Result<bool>(Unexpected(std::get<0>(won).error()));
    co_return std::get<1>(won).has_value();
}

TEST_F(TimerTest, LongChronoDurationsDoNotFireAtOnce) {
    using namespace std::chrono;
    const Duration longs[] = {
        Timer(hours(1)).duration(),
        Timer(years(300)).duration(),
        Timer(hours(3'000'000)).duration(),
        Timer(microseconds::max()).duration(),
        // A deadline that only the current time takes past the clock's end.
        Timer(nanoseconds::max() - milliseconds(1)).duration(),
    };
    for (Duration d : longs) {
        auto outlasted = finish_within(*rt, long_outlasts_short(d), 10s);
        ASSERT_TRUE(outlasted) << "a 20 ms timer set while one of " << d.secs
                               << " s waits did not fire within 10 s";
        ASSERT_TRUE(outlasted->has_value()) << outlasted->error().message();
        EXPECT_TRUE(**outlasted) << d.secs << " s fired before 20 ms";
    }
}

// Leaves a timer waiting and returns: dropping it removes the registration.
Task<bool> drop_waiting(Duration d) {
    Timer timer(d);
    co_await Start{timer.wait()};
    co_return timer.ctx().is_issued();
}

// The runtime's count of waiting timers while a timer waits, and once it is dropped.
struct TimerCounts {
    size_t waiting = 0;
    size_t dropped = 0;
};
Task<TimerCounts> count_around_drop(Duration d, const Kqueue* queue) {
    TimerCounts counts;
    {
        Timer timer(d);
        co_await Start{timer.wait()};
        counts.waiting = queue->timer_count();
    }
    counts.dropped = queue->timer_count();
    co_return counts;
}

// Keeps a timer of its own waiting until the runtime stops.
Task<> keep_waiting(Probe* forever) {
    Timer timer(Duration{7200, 0});
    co_await Start{timer.wait()};
    co_await *forever;
}

TEST_F(TimerTest, DroppingAWaitingTimerRemovesItsRegistration) {
    Probe other;  // another task's timer waits throughout
    ASSERT_TRUE(rt->spawn(keep_waiting(&other)).has_value());
    ASSERT_TRUE(eventually([&] { return other.polls == 1; }));
    const size_t before = rt->kqueue().timer_count();
    const int descriptors = open_descriptors();
    for (Duration d : {Duration{3600, 0}, kLongest, Duration{0, 0}, Duration{0, 20'000'000}}) {
        auto counts = rt->block_on(count_around_drop(d, &rt->kqueue()));
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->waiting, before + 1) << d.secs << "s " << d.nanos;
        EXPECT_EQ(counts->dropped, before) << d.secs << "s " << d.nanos;
        EXPECT_EQ(open_descriptors(), descriptors) << d.secs << "s " << d.nanos;
    }
    // Nothing fires for the dropped timers later: the runtime goes on serving.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(rt->block_on(drop_waiting({0, 0})).has_value());
    EXPECT_EQ(rt->kqueue().timer_count(), before);
    EXPECT_EQ(other.polls, 1) << "a dropped timer woke another task";
}

// Re-arms a zero timer until the runtime stops, counting its firings.
Task<> spin_on_zero_timer(std::atomic<int>* fired) {
    for (;;) {
        Timer timer(Duration{0, 0});
        Result<void> r = co_await timer.wait();
        if (!r) co_return;
        fired->fetch_add(1);
    }
}

// Reads single bytes until `count` have come.
Task<> read_bytes(SysSock* sock, int count, std::atomic<int>* got) {
    uint8_t byte = 0;
    while (got->load() < count) {
        Result<size_t> r = co_await IpcSocket::read(*sock, std::span(&byte, 1));
        if (!r || *r == 0) co_return;
        got->fetch_add(1);
    }
}

TEST_F(TimerTest, AZeroTimerReArmedInALoopLeavesRoomForSocketReads) {
    constexpr int kBytes = 20;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SysSock sock = SysSock::from_raw_fd(fds[0]);
    SysSock peer = SysSock::from_raw_fd(fds[1]);
    ASSERT_TRUE(sock.set_nonblocking().has_value());
    std::atomic<int> fired{0}, got{0};
    StopFirst stop_first{*this};  // the tasks go before what they use
    ASSERT_TRUE(rt->spawn(spin_on_zero_timer(&fired)).has_value());
    ASSERT_TRUE(eventually([&] { return fired > 100; })) << "the zero timer did not fire";
    ASSERT_TRUE(rt->spawn(read_bytes(&sock, kBytes, &got)).has_value());
    for (int i = 1; i <= kBytes; ++i) {
        ASSERT_EQ(::write(peer.as_raw_fd(), "x", 1), 1);
        ASSERT_TRUE(eventually([&] { return got == i; }, 10s))
            << "byte " << i << " was not read while a zero timer fired " << fired << " times";
    }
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
    ASSERT_TRUE(dropped->has_value());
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

TEST(TimerDeathTest, MillisecondsMaxIsTooLong) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto rt = *Tarn::create();
            auto handle = Tarn::start(rt, "IPC");
            (void)rt->block_on(drop_waiting(Timer(std::chrono::milliseconds::max()).duration()));
        },
        "Timer value too large");
}

using SignalSourceTest = RuntimeFixture;

Task<> count_deliveries(SignalSource* source, Probe* between, std::atomic<int>* delivered) {
    for (int i = 0; i < 2; ++i) {
        auto r = co_await source->recv();
        if (!r) co_return;
        delivered->fetch_add(1);
    }
    co_await *between;  // no wait registered while here
    auto last = co_await source->recv();
    if (last) delivered->fetch_add(1);
}

TEST_F(SignalSourceTest, SignalsSentToTheProcessReachTheWaitingSource) {
    ASSERT_TRUE(kUsr2Blocked);
    SignalSource source(SIGUSR2);
    Probe between;
    std::atomic<int> delivered{0};
    ASSERT_TRUE(rt->spawn(count_deliveries(&source, &between, &delivered)).has_value());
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
        co_await Start<decltype(wait)&>{wait};  // registered: SIGHUP is blocked from here
        step->store(1);                         // the test sends SIGHUP
        facts->delivered = (co_await wait).has_value();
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
    ASSERT_TRUE(rt->spawn(mask_scenario(&facts, &step, &between)).has_value());
    std::thread runner([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        EXPECT_TRUE(Tarn::run(rt).has_value());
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

// Signal numbers that cannot be held: the wait fails and the mask stays as it was.
struct BadSignalRow {
    const char* name;
    int signal;
    int error;
};

// The outcome of one poll of a wait: nothing while it waits.
template <class Wait>
struct PollOnce {
    Wait wait;
    Poll<std::optional<Result<void>>> poll(Context& cx) { return wait.poll(cx); }
};
template <class Wait>
PollOnce(Wait) -> PollOnce<Wait>;

Task<std::optional<Result<void>>> first_poll(int signal) {
    SignalSource source(signal);
    co_return co_await PollOnce{source.recv()};
}

TEST_F(SignalSourceTest, SignalsThatCannotBeHeldFailAndLeaveTheMask) {
    const BadSignalRow rows[] = {
        {"zero", 0, EINVAL},          {"NSIG", NSIG, EINVAL},       {"negative", -1, EINVAL},
        {"SIGKILL", SIGKILL, EINVAL}, {"SIGSTOP", SIGSTOP, EINVAL},
    };
    auto mask_of_runtime = [&] {
        return *rt->block_on([]() -> Task<std::vector<int>> {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            std::vector<int> blocked;
            for (int s = 1; s < NSIG; ++s)
                if (sigismember(&mask, s) == 1) blocked.push_back(s);
            co_return blocked;
        }());
    };
    const std::vector<int> before = mask_of_runtime();
    for (const BadSignalRow& row : rows) {
        std::optional<Result<void>> r = *rt->block_on(first_poll(row.signal));
        ASSERT_TRUE(r.has_value()) << row.name << ": the wait registered";
        ASSERT_FALSE(r->has_value()) << row.name;
        EXPECT_EQ(r->error(), os_error(row.error)) << row.name << ": " << r->error().message();
        EXPECT_EQ(mask_of_runtime(), before) << row.name;
    }
}

// Runs `scenario` in a child process, which must end with status 0: a signal taking
// its default action, or a fatal error, shows as another end.
template <class Scenario>
void expect_clean_exit(Scenario scenario) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* failure = scenario();
            if (failure) {
                std::fprintf(stderr, "%s\n", failure);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Registers a wait on each of two sources that the task does not own, then waits for
// ever; the runtime's stop destroys it.
Task<> wait_on(Timer* timer, SignalSource* source, Probe* forever, std::atomic<int>* waiting) {
    co_await Start{timer->wait()};
    co_await Start{source->recv()};
    waiting->store(2);
    co_await *forever;
}

// The runtime's stop removes every registration, so a timer or signal source still
// waiting when it stopped has nothing left to remove: dropping it then, off any runtime
// thread, does nothing.
TEST(SourceAfterStopTest, WaitingSourcesDroppedAfterTheirRuntimeStoppedLeaveQuietly) {
    expect_clean_exit([]() -> const char* {
        auto rt = *Tarn::create();
        auto handle = *Tarn::start(rt, "IPC");
        auto timer = std::make_unique<Timer>(Duration{3600, 0});
        auto source = std::make_unique<SignalSource>(SIGUSR2);
        Probe forever;
        std::atomic<int> waiting{0};
        if (!rt->spawn(wait_on(timer.get(), source.get(), &forever, &waiting)).has_value())
            return "spawn failed";
        if (!eventually([&] { return waiting == 2; }, 10s)) return "the waits never registered";
        if (!rt->spawn(RuntimeFixture::stop_task()).has_value()) return "the stop was refused";
        if (!std::move(handle).join().has_value()) return "the runtime ended with an error";
        if (!timer->ctx().is_issued() || !source->ctx().is_issued())
            return "a source no longer waits: the case tests nothing";
        timer.reset();
        source.reset();
        return nullptr;
    });
}

struct SecondSourceFacts {
    std::atomic<int> second_error{0};
    std::atomic<bool> second_tried{false};
    // How many of the two waits (the holder's, then the later source's) are registered.
    std::atomic<int> waiting{0};
    std::atomic<int> first_delivered{0};
    // The runtime thread's mask before the first source, and once both had gone.
    std::atomic<bool> blocked_before{false};
    std::atomic<bool> blocked_after_both{false};
    std::atomic<bool> done{false};
};

Task<> second_source_scenario(int signal, SecondSourceFacts* facts) {
    facts->blocked_before = is_blocked(signal);
    {
        SignalSource first(signal);
        co_await Start{first.recv()};
        {
            SignalSource second(signal);
            auto second_wait = second.recv();
            Result<void> r = co_await second_wait;
            facts->second_error = r ? 0 : r.error().value();
            facts->second_tried = true;
        }  // the refused source goes without effect
        // The holder's wait, registered above, still stands.
        facts->waiting = 1;
        auto first_wait = first.recv();
        Result<void> delivered = co_await first_wait;
        if (delivered) facts->first_delivered.fetch_add(1);
    }
    facts->blocked_after_both = is_blocked(signal);
    // Once the holder is gone, another source may hold the signal.
    SignalSource later(signal);
    co_await Start{later.recv()};
    facts->waiting = 2;
    auto later_wait = later.recv();
    Result<void> delivered = co_await later_wait;
    if (delivered) facts->first_delivered.fetch_add(1);
    facts->done = true;
}

// Rows: SIGUSR2, blocked in every thread of the test program, and SIGUSR1, blocked in
// none, so that a block the refused source kept would show.
class SignalSourceClaimTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalSourceClaimTest, ASecondSourceOfAHeldSignalIsRefusedAndDroppingEndsNothing) {
    const int signal = GetParam();
    expect_clean_exit([signal]() -> const char* {
        auto rt = *Tarn::create();
        auto handle = *Tarn::start(rt, "IPC");
        SecondSourceFacts facts;
        if (!rt->spawn(second_source_scenario(signal, &facts)).has_value()) return "spawn failed";
        if (!eventually([&] { return facts.second_tried.load(); }, 10s))
            return "the second source's wait never finished";
        if (facts.second_error != EBUSY) return "the second source was not refused with EBUSY";
        // One delivery per registered wait: each must arrive, and only once.
        for (int want = 1; want <= 2; ++want) {
            if (!eventually([&] { return facts.waiting == want; }, 10s))
                return "the holding source's wait never registered";
            ::kill(::getpid(), signal);
            if (!eventually([&] { return facts.first_delivered >= want; }, 10s))
                return "a delivery did not reach the holding source";
            if (facts.first_delivered != want) return "one delivery finished more than one wait";
        }
        if (!eventually([&] { return facts.done.load(); }, 10s)) return "the scenario did not end";
        if (facts.blocked_after_both != facts.blocked_before)
            return "the runtime thread's mask differed once both sources had gone";
        return nullptr;
    });
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalSourceClaimTest, ::testing::Values(SIGUSR2, SIGUSR1),
                         [](const auto& info) {
                             return std::string(info.param == SIGUSR1 ? "SIGUSR1" : "SIGUSR2");
                         });

// SIGUSR1 is not blocked by the test program; a second thread unblocks it explicitly,
// so the kernel may hand a delivery to it (or to the main thread) rather than to the
// runtime's thread.
Task<> count_usr1(std::atomic<bool>* holding, std::atomic<int>* delivered, int want) {
    SignalSource source(SIGUSR1);
    co_await Start{source.recv()};
    holding->store(true);
    while (delivered->load() < want) {
        Result<void> r = co_await source.recv();
        if (!r) co_return;
        delivered->fetch_add(1);
    }
}

TEST(SignalSourceThreadTest, DeliveriesToAThreadThatDoesNotBlockTheSignalReachTheSource) {
    expect_clean_exit([]() -> const char* {
        constexpr int kDeliveries = 20;
        auto rt = *Tarn::create();
        auto handle = *Tarn::start(rt, "IPC");
        std::atomic<int> delivered{0};
        std::atomic<bool> stop{false};
        std::thread bystander([&] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            while (!stop) std::this_thread::sleep_for(1ms);
        });
        const char* failure = nullptr;
        std::atomic<bool> holding{false};
        if (!rt->spawn(count_usr1(&holding, &delivered, kDeliveries)).has_value())
            failure = "spawn failed";
        if (!failure && !eventually([&] { return holding.load(); }, 10s))
            failure = "the source's first wait never registered";
        for (int i = 1; !failure && i <= kDeliveries; ++i) {
            ::kill(::getpid(), SIGUSR1);
            if (!eventually([&] { return delivered >= i; }, 10s))
                failure = "a delivery did not reach the source";
        }
        stop = true;
        bystander.join();
        return failure;
    });
}

// Waits for `signal` on a source that the task does not own, counting deliveries, until
// the runtime stops: the source holds its signal from its first wait on.
Task<> count_held(SignalSource* source, std::atomic<bool>* holding, std::atomic<int>* delivered) {
    co_await Start{source->recv()};
    holding->store(true);
    for (;;) {
        Result<void> r = co_await source->recv();
        if (!r) co_return;
        delivered->fetch_add(1);
    }
}

// What a scenario run while a source holds a signal can reach: the runtime that serves
// the source, the source itself (to drop a child's copy of it) and its deliveries.
struct Held {
    Tarn& runtime;
    std::unique_ptr<SignalSource>& source;
    std::atomic<int>& delivered;
};

// Runs `scenario` while a source on a runtime of its own holds `signal`; the runtime is
// stopped and the source dropped afterwards.
template <class Scenario>
const char* while_held(int signal, Scenario scenario) {
    auto rt = *Tarn::create();
    auto handle = *Tarn::start(rt, "IPC");
    auto source = std::make_unique<SignalSource>(signal);
    std::atomic<bool> holding{false};
    std::atomic<int> delivered{0};
    if (!rt->spawn(count_held(source.get(), &holding, &delivered)).has_value())
        return "spawn failed";
    if (!eventually([&] { return holding.load(); }, 10s)) return "the source never held the signal";
    const char* failure = scenario(Held{*rt, source, delivered});
    (void)rt->spawn(RuntimeFixture::stop_task());
    (void)std::move(handle).join();
    return failure;
}

// waitpid without waiting: the child's pid once it has ended (a zombie until then), 0
// while it runs, -1 with ECHILD once nothing is left to wait for.
pid_t wait_child(pid_t child, int* status, std::chrono::seconds limit) {
    pid_t r = 0;
    eventually([&] { return (r = ::waitpid(child, status, WNOHANG)) != 0; }, limit);
    return r;
}

// How a child ended, in words; one still running at the deadline is killed.
std::string child_end(pid_t child, std::chrono::seconds limit) {
    int status = 0;
    if (wait_child(child, &status, limit) != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return "still running after " + std::to_string(limit.count()) + " s";
    }
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A scenario's failure text, kept until the next one.
const char* failed(std::string text) {
    static std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

// Holds `signal` with a source of its own, takes one delivery that it sends itself and
// drops the source: 0, or the error of the wait.
Task<int> hold_and_take_one(int signal) {
    SignalSource source(signal);
    auto wait = source.recv();
    std::optional<Result<void>> first = co_await PollOnce<decltype(wait)&>{wait};
    if (first) co_return first->has_value() ? -1 : first->error().value();
    ::kill(::getpid(), signal);
    Result<void> r = co_await wait;
    co_return r ? 0 : r.error().value();
}

Task<> hold_and_stop(int signal, int* outcome) {
    *outcome = co_await hold_and_take_one(signal);
    co_await Tarn::stop();
}

// The life of a forked child that uses `signal` itself, on a runtime run on its one
// thread (a sanitizer may refuse new threads in a child of a threaded program). Its exit
// status: 0 when the source held the signal, took the delivery and went; else the error.
[[noreturn]] void hold_in_child(pid_t parent, int signal) {
    end_with_parent(parent);
    auto rt = Tarn::create();
    int outcome = 100;
    if (rt && (*rt)->spawn(hold_and_stop(signal, &outcome)).has_value()) (void)Tarn::run(*rt);
    ::_exit(outcome == -1 ? 101 : outcome);
}

// No runtime of the parent's waits in a child made by fork() without exec: there a held
// signal has the disposition it had before the source, and SIGTERM ends the child as it
// would.
TEST(SignalSourceForkTest, AForkedChildEndsOnSigtermWhileASourceHoldsIt) {
    expect_clean_exit([]() -> const char* {
        return while_held(SIGTERM, [](Held) -> const char* {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) ::pause();
            }
            if (child < 0) return "fork failed";
            ::kill(child, SIGTERM);
            int status = 0;
            if (wait_child(child, &status, 10s) != child) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                return "the child did not end on SIGTERM";
            }
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM)
                return "the child ended otherwise than by SIGTERM";
            return nullptr;
        });
    });
}

Task<pid_t> fork_pausing_child(pid_t parent) {
    const pid_t child = ::fork();
    if (child == 0) {
        end_with_parent(parent);
        for (;;) ::pause();
    }
    co_return child;
}

// Forked on the runtime's thread, which blocks the held signal for its source, the child
// starts with the mask that thread had before the source: SIGTERM ends it.
TEST(SignalSourceForkTest, AChildForkedOnTheRuntimesThreadEndsOnSigterm) {
    expect_clean_exit([]() -> const char* {
        return while_held(SIGTERM, [](Held held) -> const char* {
            auto child = held.runtime.block_on(fork_pausing_child(::getpid()));
            if (!child || *child < 0) return "fork failed";
            ::kill(*child, SIGTERM);
            const std::string end = child_end(*child, 10s);
            if (end != "signal 15") return failed("SIGTERM sent to the child: " + end);
            return nullptr;
        });
    });
}

// The child starts with no holders: it drops its copy of the parent's source without
// touching the parent's registration, then holds the same signal itself; the parent's
// source goes on receiving.
TEST(SignalSourceForkTest, AForkedChildHoldsASignalItsParentHolds) {
    expect_clean_exit([]() -> const char* {
        return while_held(SIGUSR1, [](Held held) -> const char* {
            const pid_t parent = ::getpid();
            const pid_t child = ::fork();
            if (child == 0) {
                held.source.reset();
                hold_in_child(parent, SIGUSR1);
            }
            if (child < 0) return "fork failed";
            const std::string end = child_end(child, 10s);
            if (end != "exit 0") return failed("the child holding SIGUSR1: " + end);
            const int before = held.delivered;
            ::kill(::getpid(), SIGUSR1);
            if (!eventually([&] { return held.delivered > before; }, 10s))
                return "the parent's source no longer receives after the child went";
            return nullptr;
        });
    });
}

// Other threads forward deliveries all along, so some children are forked while a
// handler runs; a child must still hold a signal and drop its source.
TEST(SignalSourceForkTest, ChildrenForkedWhileDeliveriesAreForwardedHoldAndDropSources) {
    expect_clean_exit([]() -> const char* {
        return while_held(SIGUSR1, [](Held) -> const char* {
            constexpr int kChildren = 20;
            constexpr int kForwarders = 3;
            std::atomic<bool> stop{false};
            std::vector<std::thread> forwarders;
            for (int i = 0; i < kForwarders; ++i)
                forwarders.emplace_back([&] {
                    sigset_t set;
                    sigemptyset(&set);
                    sigaddset(&set, SIGUSR1);
                    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                    while (!stop) ::pthread_kill(pthread_self(), SIGUSR1);
                });
            std::string failure;
            const pid_t parent = ::getpid();
            for (int i = 0; i < kChildren && failure.empty(); ++i) {
                const pid_t child = ::fork();
                if (child == 0) hold_in_child(parent, SIGUSR1);
                if (child < 0) {
                    failure = "fork failed";
                    break;
                }
                const std::string end = child_end(child, 10s);
                if (end != "exit 0")
                    failure = "child " + std::to_string(i + 1) + " holding SIGUSR1: " + end;
            }
            stop = true;
            for (auto& t : forwarders) t.join();
            return failure.empty() ? nullptr : failed(failure);
        });
    });
}

// How a host disposes of SIGCHLD; a source that holds it leaves the reaping as it was.
struct ReapRow {
    const char* name;
    void (*handler)(int);
    int flags;
    bool kernel_reaps;
};

void PrintTo(const ReapRow& row, std::ostream* os) {
    *os << row.name;
}

void note_child(int) {}

class SignalSourceReapTest : public ::testing::TestWithParam<ReapRow> {};

TEST_P(SignalSourceReapTest, ExitedChildrenAreReapedAsTheHostAsked) {
    const ReapRow row = GetParam();
    expect_clean_exit([row]() -> const char* {
        struct sigaction host {};
        host.sa_handler = row.handler;
        host.sa_flags = row.flags;
        sigemptyset(&host.sa_mask);
        if (::sigaction(SIGCHLD, &host, nullptr) != 0) return "sigaction failed";
        return while_held(SIGCHLD, [row](Held) -> const char* {
            const pid_t child = ::fork();
            if (child == 0) ::_exit(0);
            if (child < 0) return "fork failed";
            const pid_t r = wait_child(child, nullptr, 10s);
            if (row.kernel_reaps && r == child) return "the exited child was left a zombie";
            if (row.kernel_reaps && (r != -1 || errno != ECHILD)) return "the child did not end";
            if (!row.kernel_reaps && r != child)
                return "the exited child was reaped behind the host's back";
            return nullptr;
        });
    });
}

INSTANTIATE_TEST_SUITE_P(Hosts, SignalSourceReapTest,
                         ::testing::Values(ReapRow{"Ignored", SIG_IGN, 0, true},
                                           ReapRow{"HandlerWithNoChildWait", &note_child,
                                                   SA_NOCLDWAIT, true},
                                           ReapRow{"HandlerThatWaits", &note_child, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    ASSERT_TRUE(id.has_value());
    reactor = *id;
    // Posted before any runtime serves the queue: it waits for one.
    ASSERT_TRUE(MainQueue::post(record(0, 0)).has_value());
    ASSERT_TRUE(rt->block_on(serve_main_queue()).has_value());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int n = p == 0 ? 1 : 0; n < kEach; ++n)
                EXPECT_TRUE(MainQueue::post(record(p, n)).has_value());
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
    ASSERT_TRUE(rt->block_on(serve_main_queue()).has_value());
    auto cpu = rt->block_on(pin_reactor());
    ASSERT_TRUE(cpu.has_value() && *cpu >= 0);
    std::atomic<int> ran{0};
    std::thread poster([&, cpu = *cpu] {
        ASSERT_TRUE(pin_to(cpu));
        for (int n = 1; n <= kPosts; ++n) {
            ASSERT_TRUE(
                MainQueue::post([&] { ran.fetch_add(1, std::memory_order_release); }).has_value());
            ASSERT_TRUE(eventually([&] { return ran.load(std::memory_order_acquire) == n; }, 10s))
                << "post " << n << " did not run";
        }
    });
    poster.join();
}

}  // namespace
}  // namespace tarn::test
