/*
 * Tests the dispatch primitives and UserDefaults: serial queue order and draining, a hop from a
 * global queue back to the main queue, group counting with a notify callback, semaphore timeouts,
 * and stored values against registered defaults across a reopen. The main-queue test spins the Qt
 * event loop with processEventsUntil, because the main-queue block only runs while this thread
 * processes events.
 */
#include "Common/Model/DefaultsKeys.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

TEST(Dispatch, SerialQueueRunsInOrderOnItsOwnThread) {
    std::vector<int> order;
    {
        SerialDispatchQueue queue("test.queue");
        for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
        bool onQueue = false;
        // sync returns only after its block has run, behind the 100 async blocks queued before it,
        // so order.size() can be checked right after it.
        queue.sync([&] { onQueue = queue.isCurrent(); });
        EXPECT_TRUE(onQueue);
        EXPECT_EQ(order.size(), 100u);  // sync ran after everything queued before it
        queue.async([&order] { order.push_back(100); });
    }  // the destructor runs what is still queued
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, MainQueueRunsOnTheMainThreadFromTheEventLoop) {
    std::atomic<bool> ran = false;
    bool onMain = false;
    // The outer block runs off the main thread. The inner one is only delivered through the event
    // loop that processEventsUntil spins below; without that, ran stays false until the 5 s limit.
    DispatchQueue::global().async([&] {
        DispatchQueue::main().async([&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    EXPECT_TRUE(processEventsUntil([&] { return ran.load(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(onMain);
}

TEST(Dispatch, GroupWaitsForAllWorkAndNotifies) {
    DispatchGroup group;
    SerialDispatchQueue notifyQueue("test.notify");
    DispatchSemaphore released;
    std::atomic<int> done = 0;
    std::atomic<bool> notified = false;
    for (int i = 0; i < 4; ++i) {
        group.enter();
        DispatchQueue::global().async([&] {
            released.wait();
            ++done;
            group.leave();
        });
    }
    // notify is registered while all four entries are still open, so the callback sees done == 4
    // only if it fires after the last leave.
    group.notify(notifyQueue, [&] { notified = done == 4; });
    // Every worker is parked on the semaphore, so the count is still 4 and a 20 ms wait must time
    // out.
    EXPECT_FALSE(group.wait(20ms));
    for (int i = 0; i < 4; ++i) released.signal();
    EXPECT_TRUE(group.wait(5s));
    // An empty sync on the serial notify queue runs after whatever was queued there before it, so
    // notified is read after the callback.
    notifyQueue.sync([] {});
    EXPECT_TRUE(notified);
}

TEST(Dispatch, SemaphoreTimesOutWithoutSignal) {
    DispatchSemaphore semaphore;
    EXPECT_FALSE(semaphore.wait(10ms));
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(10ms));
}

TEST(UserDefaultsTest, RegisteredDefaultNeverOverridesStoredValue) {
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.ini");
    {
        UserDefaults defaults(path);
        defaults.set(DefaultsKeys::launchAtLogin, false);
        // Registered after the stored false, the true default must not replace it.
        // crashOnExceptions has no stored value, so its default shows through boolean() while
        // hasStoredValue() stays false.
        defaults.registerDefaults(
            {{DefaultsKeys::launchAtLogin, true}, {"crashOnExceptions", true}});
        EXPECT_FALSE(defaults.boolean(DefaultsKeys::launchAtLogin));
        EXPECT_TRUE(defaults.boolean("crashOnExceptions"));
        EXPECT_FALSE(defaults.hasStoredValue("crashOnExceptions"));
        EXPECT_EQ(defaults.integer("missing"), 0);
        defaults.set("app_idx", 7);
    }
    UserDefaults reopened(path);  // values persist, registrations do not
    EXPECT_EQ(reopened.integer("app_idx"), 7);
    EXPECT_FALSE(reopened.boolean(DefaultsKeys::launchAtLogin));
    EXPECT_FALSE(reopened.object("crashOnExceptions").isValid());
}

}  // namespace
