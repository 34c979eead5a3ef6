#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

Task<int> answer() {
    co_return 42;
}
Task<int> add_one(Task<int> inner) {
    co_return co_await std::move(inner) + 1;
}
Task<Result<std::string>> failing() {
    co_return os_error(EINVAL);
}
Task<> await_probe(Probe* probe) {
    co_await *probe;
}
Task<> hold(Probe* probe, std::atomic<int>* live) {
    LifeCounter guard(live);
    co_await *probe;
}
Task<> block_runtime(std::atomic<bool>* entered, std::atomic<bool>* release) {
    entered->store(true);
    while (!release->load()) std::this_thread::yield();
    co_return;
}
template <class T>
Task<detail::Output<T>> join(SpawnHandle<T> handle) {
    co_return co_await handle;
}

// A pollable that is pending for its first `pending` polls (waking itself), then
// finishes with `value`.
struct Eventually {
    int pending;
    bool value;
    Poll<bool> poll(Context& cx) {
        if (pending-- > 0) {
            cx.waker().wake_by_ref();
            return std::nullopt;
        }
        return value;
    }
};

// Coroutines that test an awaited result. GCC 12 at -O2 miscompiles a body that is
// only `if (co_await op) ...` or `if (!co_await op) ...` (the task never finishes), so
// the result is named first, as everywhere in the tree; this program is built by both
// compilers the tree uses.
Task<> one_line_if(Eventually op, int* hits) {
    const bool done = co_await op;
    if (done) ++*hits;
}
Task<> one_line_if_not(Eventually op, int* hits) {
    const bool done = co_await op;
    if (!done) ++*hits;
}

using RuntimeTest = RuntimeFixture;

TEST_F(RuntimeTest, ATestOfANamedAwaitedResultRuns) {
    for (int pending : {0, 1, 3}) {
        int hits = 0;
        ASSERT_TRUE(rt->block_on(one_line_if({pending, true}, &hits)).ok());
        ASSERT_TRUE(rt->block_on(one_line_if({pending, false}, &hits)).ok());
        ASSERT_TRUE(rt->block_on(one_line_if_not({pending, false}, &hits)).ok());
        ASSERT_TRUE(rt->block_on(one_line_if_not({pending, true}, &hits)).ok());
        EXPECT_EQ(hits, 2) << pending << " pending polls";
    }
}

TEST_F(RuntimeTest, BlockOnRunsTasksAndNestedTasks) {
    EXPECT_EQ(*rt->block_on(answer()), 42);
    EXPECT_EQ(*rt->block_on(add_one(add_one(answer()))), 44);
    // A task whose output is a Result hands back that Result itself.
    Result<std::string> r = rt->block_on(failing());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), os_error(EINVAL));
}

TEST_F(RuntimeTest, SpawnedTaskOutputReachesItsJoiner) {
    auto spawned = rt->spawn(answer());
    ASSERT_TRUE(spawned.ok());
    EXPECT_EQ(*rt->block_on(join(std::move(*spawned))), 42);
}

// Runs on the runtime thread until released, so that wakes pile up meanwhile.
struct Blocker {
    std::atomic<bool> entered{false}, release{false};
    void hold_runtime(Tarn& rt) {
        ASSERT_TRUE(rt.spawn(block_runtime(&entered, &release)).ok());
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
    }
};

TEST_F(RuntimeTest, WakesBeforeTheReactorTakesThemPollOnce) {
    Probe probe;
    ASSERT_TRUE(rt->spawn(await_probe(&probe)).ok());
    ASSERT_TRUE(eventually([&] { return probe.polls == 1; }));

    Blocker blocker;
    blocker.hold_runtime(*rt);
    Waker w = probe.clone_waker();
    w.wake_by_ref();
    w.wake_by_ref();
    std::move(w).wake();
    blocker.release = true;
    // Events are taken in order: once this task has run, so has the probe's wake.
    ASSERT_TRUE(rt->block_on(answer()).ok());
    EXPECT_EQ(probe.polls, 2);

    probe.finish = true;
    probe.clone_waker().wake_by_ref();
    ASSERT_TRUE(eventually([&] { return probe.polls == 3; }));
}

// Wakes the task from another thread while the task is inside its poll.
struct WakeInsidePoll {
    std::atomic<int> polls{0};
    std::atomic<bool> woken{false};
    Poll<Unit> poll(Context& cx) {
        int n = ++polls;
        if (n == 1) {
            std::thread([w = cx.waker(), this]() mutable {
                std::move(w).wake();
                woken = true;
            }).join();
            return std::nullopt;
        }
        return Unit{};
    }
};
Task<> await_inside(WakeInsidePoll* op) {
    co_await *op;
}

TEST_F(RuntimeTest, WakeFromAnotherThreadDuringAPollPollsAgain) {
    WakeInsidePoll op;
    ASSERT_TRUE(rt->block_on(await_inside(&op)).ok());
    EXPECT_TRUE(op.woken);
    EXPECT_EQ(op.polls, 2);
}

TEST_F(RuntimeTest, WakeOfAFinishedTaskPollsNothingAndFreesIt) {
    Probe probe;
    probe.finish = true;
    ASSERT_TRUE(rt->block_on(await_probe(&probe)).ok());
    EXPECT_EQ(probe.polls, 1);
    Waker kept = probe.take_waker();  // now the last reference to the finished task
    Waker copy = kept;
    copy.wake_by_ref();
    std::move(copy).wake();
    ASSERT_TRUE(rt->block_on(answer()).ok());
    EXPECT_EQ(probe.polls, 1);
    std::move(kept).wake();  // frees the task (ASan would see a leak or a reuse)
}

Task<> stop_then_spawn(Tarn* rt, Probe* late, std::atomic<int>* live) {
    co_await Tarn::stop();
    // Queued behind the stop event: never polled, destroyed with the rest.
    (void)rt->spawn(hold(late, live));
}

TEST_F(RuntimeTest, StopDestroysEveryUnfinishedTaskExactlyOnce) {
    constexpr int kTasks = 16;
    std::atomic<int> live{0};
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<SpawnHandle<void>> handles;
    for (int i = 0; i < kTasks; ++i) {
        probes.push_back(std::make_unique<Probe>());
        auto spawned = rt->spawn(hold(probes.back().get(), &live));
        ASSERT_TRUE(spawned.ok());
        handles.push_back(std::move(*spawned));
    }
    ASSERT_TRUE(eventually([&] { return live == kTasks; }));
    // A waker kept outside the runtime outlives the stop and is released afterwards.
    Waker outside = probes[0]->clone_waker();

    Probe pending_probe;
    std::optional<Result<void>> blocked;
    std::thread blocked_thread([&] { blocked = rt->block_on(await_probe(&pending_probe)); });
    ASSERT_TRUE(eventually([&] { return pending_probe.polls == 1; }));

    Probe late;
    ASSERT_TRUE(rt->spawn(stop_then_spawn(rt.get(), &late, &live)).ok());
    ASSERT_TRUE(std::move(*handle).join().ok());
    handle.reset();
    blocked_thread.join();

    EXPECT_EQ(live, 0);
    EXPECT_EQ(late.polls, 0);
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->error(), Errc::cancelled);
    Waker noop = pending_probe.clone_waker();
    Context cx(noop);
    for (auto& h : handles) EXPECT_FALSE(h.poll(cx).has_value());

    // The ended runtime refuses work instead of queueing it forever.
    auto after = rt->spawn(answer());
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), Errc::stopped);
    EXPECT_EQ(rt->block_on(answer()).error(), Errc::stopped);
    outside.wake_by_ref();  // goes nowhere
}

// Spawns racing a stop from other threads: whichever side wins, every task's frame
// is destroyed exactly once (a task refused by the stopped runtime included) and the
// runtime thread ends. Run under the sanitizers this catches a double destruction.
TEST(RuntimeStopRaceTest, SpawnsDuringAStopDestroyEachTaskOnce) {
    constexpr int kRounds = 200, kSpawners = 3, kSpawnsEach = 200;
    for (int round = 0; round < kRounds; ++round) {
        auto rt = *Tarn::create();
        auto handle = Tarn::start(rt, "IPC");
        ASSERT_TRUE(handle.ok());
        std::atomic<int> live{0};
        Probe never;  // the spawned tasks wait on it until the stop destroys them
        std::atomic<bool> go{false};
        std::vector<std::thread> spawners;
        for (int t = 0; t < kSpawners; ++t)
            spawners.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < kSpawnsEach; ++i) (void)rt->spawn(hold(&never, &live));
            });
        go.store(true);
        ASSERT_TRUE(rt->spawn(RuntimeFixture::stop_task()).ok());
        for (auto& s : spawners) s.join();
        ASSERT_TRUE(std::move(*handle).join().ok());
        EXPECT_EQ(live, 0);
    }
}

TEST_F(RuntimeTest, DroppingTheHandleLeavesTheRuntimeRunning) {
    handle.reset();
    EXPECT_EQ(*rt->block_on(answer()), 42);
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(rt->spawn([](std::atomic<bool>* done) -> Task<> {
                      co_await Tarn::stop();
                      done->store(true);
                  }(&stopped))
                    .ok());
    ASSERT_TRUE(eventually([&] { return stopped.load(); }));
}

Task<std::pair<std::string, size_t>> thread_facts() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    pthread_attr_t attr;
    size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    co_return std::pair{std::string(name), stack};
}

TEST_F(RuntimeTest, RuntimeThreadIsNamedAndHasItsStack) {
    auto facts = rt->block_on(thread_facts());
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts->first, "IPC");
    EXPECT_GE(facts->second, Tarn::kThreadStackSize);
}

TEST(RuntimeDeathTest, SecondStartEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto rt = *Tarn::create();
            auto first = Tarn::start(rt, "first");
            auto second = Tarn::start(rt, "second");
        },
        "Cannot call `start` on a running Tarn instance");
}

TEST(RuntimeRunTest, RunServesTasksOnTheCallingThread) {
    auto rt = *Tarn::create();
    std::atomic<int> seen{0};
    ASSERT_TRUE(rt->spawn([](std::atomic<int>* n) -> Task<> {
                      n->store(co_await answer());
                      co_await Tarn::stop();
                  }(&seen))
                    .ok());
    EXPECT_TRUE(Tarn::run(rt).ok());
    EXPECT_EQ(seen, 42);
}

}  // namespace
}  // namespace tarn::test
