// The service manager between the bridge and the user interface.
#include "Common/Logging/Log.h"
#include "Common/Model/ServiceManager.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "TestSupport.h"

#include <atomic>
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
    }
    std::atomic<int> offMainThread{0};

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

TEST_F(ServiceManagerTest, RefreshAllFromAnyThreadReachesTheDelegateOnTheMainQueue) {
    manager->setDelegate(delegate);
    std::thread([&] {
        manager->refreshAll();
        manager->refreshAll();
    }).join();
    EXPECT_EQ(*updates, 0);  // queued, not yet run
    EXPECT_TRUE(waitUntil([&] { return *updates == 2; }));
    EXPECT_EQ(delegate->offMainThread, 0);
}

TEST_F(ServiceManagerTest, RefreshAllAfterTheDelegateIsGoneDoesNothing) {
    manager->setDelegate(delegate);
    manager->refreshAll();
    delegate.reset();
    bool drained = false;
    DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_EQ(*updates, 0);
}

TEST_F(ServiceManagerTest, StatusPushesAndRequestsGoThroughTheBridge) {
    ASSERT_TRUE(daemon.start({"--registered"}));
    manager->setDelegate(delegate);
    ASSERT_TRUE(manager->setup());
    // Two pushes follow setup.
    EXPECT_TRUE(waitUntil([&] { return *updates >= 2; }));

    manager->enableConnection();
    EXPECT_TRUE(
        waitUntil([&] { return manager->loxoIPC()->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    manager->disableConnection();
    EXPECT_TRUE(waitUntil(
        [&] { return manager->loxoIPC()->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    // Connecting, Connected, Disconnecting, Disconnected: one update each, at least.
    EXPECT_TRUE(waitUntil([&] { return *updates >= 6; }));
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
