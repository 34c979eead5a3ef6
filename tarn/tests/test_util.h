// Helpers shared by the runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tarn/tarn.h"
#include "tarn/testing/eventually.h"
#include "tarn/testing/unix_address.h"

namespace tarn::test {

// A started runtime for one test.
struct RuntimeFixture : ::testing::Test {
    std::shared_ptr<Tarn> rt;
    std::optional<TarnHandle> handle;

    void SetUp() override {
        auto created = Tarn::create();
        ASSERT_TRUE(created.has_value());
        rt = *created;
        auto started = Tarn::start(rt, "IPC");
        ASSERT_TRUE(started.has_value()) << started.error().message();
        handle.emplace(std::move(*started));
    }
    void TearDown() override {
        if (!handle) return;
        stop_and_join();
    }
    void stop_and_join() {
        if (!handle) return;
        auto spawned = rt->spawn(stop_task());
        if (spawned.has_value()) {
            EXPECT_TRUE(std::move(*handle).join().has_value());
        }
        handle.reset();
    }
    static Task<> stop_task() { co_await Tarn::stop(); }
};

// Declared after the locals that a test's tasks use: stops the runtime when the test
// ends, the early return of a failed assertion included, so that no task outlives them.
struct StopFirst {
    RuntimeFixture& fixture;
    explicit StopFirst(RuntimeFixture& f) : fixture(f) {}
    StopFirst(const StopFirst&) = delete;
    ~StopFirst() { fixture.stop_and_join(); }
};

// The task of finish_within: stores the output, then marks it done.
template <class T>
Task<> finish_into(Task<T> task, std::shared_ptr<std::optional<T>> out,
                   std::shared_ptr<std::atomic<bool>> done) {
    T value = co_await std::move(task);
    out->emplace(std::move(value));
    done->store(true);
}

// Runs `task` on `rt` and hands back its output, or nothing when it has not finished
// within `limit` (it is then left to the runtime's stop): a wait that never ends
// fails fast instead of at the test program's timeout.
template <class T>
std::optional<T> finish_within(Tarn& rt, Task<T> task, std::chrono::seconds limit) {
    auto out = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!rt.spawn(finish_into(std::move(task), out, done)).has_value()) return std::nullopt;
    if (!eventually([&] { return done->load(); }, limit)) return std::nullopt;
    return std::move(*out);
}

// A pollable that counts its polls, keeps a clone of the last waker and finishes
// once `finish` is set.
struct Probe {
    std::atomic<int> polls{0};
    std::atomic<bool> finish{false};
    std::mutex mutex;
    std::optional<Waker> waker;

    Poll<Unit> poll(Context& cx) {
        {
            std::lock_guard lock(mutex);
            waker = cx.waker();
        }
        polls.fetch_add(1);
        if (finish.load()) return Unit{};
        return std::nullopt;
    }
    Waker take_waker() {
        std::lock_guard lock(mutex);
        Waker w = std::move(*waker);
        waker.reset();
        return w;
    }
    Waker clone_waker() {
        std::lock_guard lock(mutex);
        return *waker;
    }
};

// Counts live instances, to see that a task's frame is destroyed exactly once.
struct LifeCounter {
    std::atomic<int>* live;
    explicit LifeCounter(std::atomic<int>* n) : live(n) { live->fetch_add(1); }
    LifeCounter(const LifeCounter&) = delete;
    ~LifeCounter() { live->fetch_sub(1); }
};

}  // namespace tarn::test
