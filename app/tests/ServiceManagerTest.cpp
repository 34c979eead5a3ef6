// The service manager between the bridge and the user interface.
#include "Common/Logging/Log.h"
#include "Common/Model/ServiceManager.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Counts its updates, and those that ran off the main thread.
class CountingDelegate final : public ServiceManagerDelegate {
  public:
    explicit CountingDelegate(std::shared_ptr<std::atomic<int>> updates)
        : updates_(std::move(updates)) {}
    void serviceManagerDidUpdate() override {
        if (!isMainThread()) ++offMainThread;
        ++*updates_;
        if (duringUpdate) duringUpdate();
    }
    std::atomic<int> offMainThread{0};
    std::function<void()> duringUpdate;

  private:
    std::shared_ptr<std::atomic<int>> updates_;
};

struct ServiceManagerTest : ::testing::Test {
    void SetUp() override { Log::setLoggers({log}); }
    void TearDown() override { Log::setLoggers({}); }

    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    DevelopmentDaemon daemon;
    std::shared_ptr<std::atomic<int>> updates = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>(updates);
    std::shared_ptr<ServiceManager> manager = ServiceManager::create(LoxoIPC::create());
};

// Runs what the main queue holds now, and what that queues in turn; false when it did not
// drain in time.
bool drainMainQueue() {
    for (int round = 0; round < 3; ++round) {
        bool drained = false;
        DispatchQueue::main().async([&] { drained = true; });
        if (!processEventsUntil([&] { return drained; })) return false;
    }
    return true;
}

TEST_F(ServiceManagerTest, RefreshAllFromAnyThreadReachesTheDelegateOnTheMainQueue) {
    manager->setDelegate(delegate);
    std::thread([&] { manager->refreshAll(); }).join();
    EXPECT_EQ(*updates, 0);  // queued, not yet run
    EXPECT_TRUE(processEventsUntil([&] { return *updates == 1; })) << "the update never ran";
    std::thread([&] { manager->refreshAll(); }).join();
    EXPECT_TRUE(processEventsUntil([&] { return *updates == 2; })) << "the second update never ran";
    EXPECT_EQ(delegate->offMainThread, 0);
}

TEST_F(ServiceManagerTest, RefreshesWaitingOnTheMainQueueMergeIntoOneUpdate) {
    manager->setDelegate(delegate);
    // A flood of status pushes: every update would show the same, latest state.
    std::thread([&] {
        for (int push = 0; push < 1000; ++push) manager->refreshAll();
    }).join();
    ASSERT_TRUE(drainMainQueue()) << "the main queue did not drain";
    EXPECT_EQ(*updates, 1);
}

TEST_F(ServiceManagerTest, ARefreshDuringAnUpdateQueuesAnother) {
    manager->setDelegate(delegate);
    // A push that arrives while an update runs may change what that update already read.
    delegate->duringUpdate = [&] {
        if (*updates == 1) manager->refreshAll();
    };
    manager->refreshAll();
    ASSERT_TRUE(drainMainQueue()) << "the main queue did not drain";
    EXPECT_EQ(*updates, 2);
}

TEST_F(ServiceManagerTest, RefreshAllAfterTheDelegateIsGoneDoesNothing) {
    manager->setDelegate(delegate);
    manager->refreshAll();
    delegate.reset();
    bool drained = false;
    DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(processEventsUntil([&] { return drained; }));
    EXPECT_EQ(*updates, 0);
}

TEST_F(ServiceManagerTest, StatusPushesAndRequestsGoThroughTheBridge) {
    ASSERT_TRUE(daemon.start({"--registered"}));
    // What the delegate saw at its latest update.
    std::optional<DaemonStatus> seen;
    delegate->duringUpdate = [&] { seen = manager->loxoIPC()->daemonStatus(); };
    manager->setDelegate(delegate);
    ASSERT_TRUE(manager->setup());
    EXPECT_TRUE(processEventsUntil([&] { return seen == DAEMON_STATUS_DISCONNECTED; }))
        << "no update showed the daemon's first status";

    // Updates may be merged, but the last one shows the last state.
    manager->enableConnection();
    EXPECT_TRUE(processEventsUntil([&] { return seen == DAEMON_STATUS_CONNECTED; }))
        << "no update showed Connected";
    manager->disableConnection();
    EXPECT_TRUE(processEventsUntil([&] { return seen == DAEMON_STATUS_DISCONNECTED; }))
        << "no update showed Disconnected";
    EXPECT_EQ(delegate->offMainThread, 0);

    std::lock_guard lock(log->mutex);
    for (const char* function : {"enableConnection", "disableConnection"}) {
        const QString message = QStringLiteral("Calling %1().").arg(function);
        const auto entry = std::find_if(log->entries.begin(), log->entries.end(),
                                        [&](const auto& e) { return e.message == message; });
        ASSERT_NE(entry, log->entries.end()) << function;
        EXPECT_EQ(entry->function, function);
        EXPECT_EQ(entry->file, "ServiceManager");
    }
}

}  // namespace
