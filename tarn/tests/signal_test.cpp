#include <random>
#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

// A waker that counts its wakes and its live copies.
struct WakeCounter {
    std::atomic<int> wakes{0};
    std::atomic<int> live{0};

    static WakeCounter* of(const void* data) {
        return static_cast<WakeCounter*>(const_cast<void*>(data));
    }
    static RawWaker clone(const void* d) {
        of(d)->live++;
        return RawWaker{d, &kVTable};
    }
    static void wake(const void* d) {
        of(d)->wakes++;
        of(d)->live--;
    }
    static void wake_by_ref(const void* d) { of(d)->wakes++; }
    static void drop(const void* d) { of(d)->live--; }
    static constexpr WakerVTable kVTable = {clone, wake, wake_by_ref, drop};
    Waker make() {
        live++;
        return Waker(RawWaker{this, &kVTable});
    }
};

// A wait polled by hand with a counting waker.
struct SignalTest : ::testing::Test {
    Signal sig;
    Signaller tx = sig.signaller();
    WakeCounter counter;
    Waker waker = counter.make();
    Context cx{waker};
    SignalRecv wait = sig.recv();
};

TEST_F(SignalTest, RaisesBeforeAWaitMergeIntoOne) {
    tx.signal();
    tx.signal();
    EXPECT_TRUE(wait.poll(cx).has_value());
    EXPECT_FALSE(wait.poll(cx).has_value());
    EXPECT_EQ(counter.wakes, 0);
    tx.signal();
    EXPECT_EQ(counter.wakes, 1);
    EXPECT_TRUE(wait.poll(cx).has_value());
}

TEST_F(SignalTest, RaiseFromAnotherThreadWakesTheWaitOnce) {
    EXPECT_FALSE(wait.poll(cx).has_value());
    EXPECT_FALSE(wait.poll(cx).has_value());  // the same task: still one waker kept
    EXPECT_EQ(counter.live, 2);
    std::thread([this] {
        tx.signal();
        tx.signal();
    }).join();
    EXPECT_EQ(counter.wakes, 1);
    EXPECT_EQ(counter.live, 1);  // the kept waker was consumed by its wake
    EXPECT_TRUE(wait.poll(cx).has_value());
}

TEST_F(SignalTest, ClearDropsAPendingRaise) {
    tx.signal();
    sig.clear();
    EXPECT_FALSE(wait.poll(cx).has_value());
}

// Several threads raise a Signal and wake short-lived tasks many times, while a task
// counts what it sees. No raise may be lost (the task must see the final count) and
// no wake may reach a freed task (AddressSanitizer and ThreadSanitizer watch that).
using SignalStressTest = RuntimeFixture;

Task<> count_raises(Signal* sig, std::atomic<uint64_t>* sent, std::atomic<uint64_t>* seen,
                    std::atomic<bool>* quit, std::atomic<bool>* finished) {
    while (!quit->load()) {
        co_await sig->recv();
        seen->store(sent->load());
    }
    finished->store(true);
}

Task<> short_lived(Probe* probe) {
    co_await *probe;
}

TEST_F(SignalStressTest, NoRaiseIsLostAndNoWakeOutlivesItsTask) {
    constexpr int kThreads = 4;
    constexpr int kRaises = 20000;
    constexpr int kShortTasks = 200;

    Signal sig;
    std::atomic<uint64_t> sent{0}, seen{0};
    std::atomic<bool> quit{false}, finished{false};
    ASSERT_TRUE(rt->spawn(count_raises(&sig, &sent, &seen, &quit, &finished)).has_value());

    // Wakers of tasks that finish while other threads still hold and use them.
    std::vector<std::unique_ptr<Probe>> probes;
    std::mutex wakers_mutex;
    std::vector<Waker> wakers;
    for (int i = 0; i < kShortTasks; ++i) {
        probes.push_back(std::make_unique<Probe>());
        ASSERT_TRUE(rt->spawn(short_lived(probes.back().get())).has_value());
    }
    for (auto& p : probes) {
        ASSERT_TRUE(eventually([&] { return p->polls >= 1; }));
        for (int k = 0; k < kThreads; ++k) wakers.push_back(p->clone_waker());
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            Signaller tx = sig.signaller();
            for (int i = 0; i < kRaises; ++i) {
                sent.fetch_add(1);
                tx.signal();
                if (i % 100 == 0) {
                    std::optional<Waker> w;
                    {
                        std::lock_guard lock(wakers_mutex);
                        if (!wakers.empty()) {
                            size_t at = rng() % wakers.size();
                            w = std::move(wakers[at]);
                            wakers.erase(wakers.begin() + static_cast<long>(at));
                        }
                    }
                    if (w) {
                        w->wake_by_ref();
                        if (rng() % 2) std::move(*w).wake();
                    }
                }
                if (i == kRaises / 2 && t == 0) {
                    for (auto& p : probes) {
                        p->finish = true;
                        p->clone_waker().wake_by_ref();
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    const uint64_t total = uint64_t{kThreads} * kRaises;
    EXPECT_TRUE(eventually([&] { return seen.load() == total; })) << seen << " of " << total;
    for (auto& p : probes) EXPECT_TRUE(eventually([&] { return p->finish && p->polls >= 2; }));

    quit = true;
    sig.signaller().signal();
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    wakers.clear();
}

}  // namespace
}  // namespace tarn::test
