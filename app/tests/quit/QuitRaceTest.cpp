// Quitting while the daemon pushes its states as fast as it can. Each round makes an
// application object, connects a bridge whose every push reaches the main queue, quits
// while the pushes go on, ends the bridges as the program does before its application
// object goes, and destroys that object while another thread keeps posting to the main
// queue. No callback of ours may run on the client's thread after the end, and posting to
// a main queue whose application object is gone must do nothing.
#include "Common/Logging/Log.h"
#include "Common/Logging/Logger.h"
#include "Common/Model/ServiceManager.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "qt-test-support/ProcessEventsUntil.h"
#include "quit/Watchdog.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> gEnded = false;

// How long any one step of a round may take: a step that hangs ends the test with a
// message saying what did not happen, long before its time limit.
constexpr auto kStepDeadline = 15s;

// Counts the bridge's status lines, which its status handler writes on the client's thread,
// that arrive after the end.
class LateStatusLogger final : public Logger {
  public:
    void flush() override {}
    void clear() override {}
    void log(const QString& message, LogLevel, const QString&, const QString&, qint64,
             std::optional<std::uint64_t>) override {
        if (!message.startsWith(QLatin1String("Current daemon status"))) return;
        ++pushes;
        if (gEnded) ++lateStatusLines;
    }
    std::atomic<int> pushes = 0;
    std::atomic<int> lateStatusLines = 0;
};

// Quits once `wanted` updates reached the main queue, so that each round ends while the
// pushes stream in.
class QuittingDelegate final : public ServiceManagerDelegate {
  public:
    explicit QuittingDelegate(int wanted) : wanted_(wanted) {}
    void serviceManagerDidUpdate() override {
        if (gEnded) ++lateUpdates;
        if (++updates == wanted_) QCoreApplication::quit();
    }
    int updates = 0;
    int lateUpdates = 0;

  private:
    int wanted_;
};

TEST(QuitWhileTheDaemonPushes, NoCallbackRunsAfterTheEndAndPostingAfterwardsDoesNothing) {
    DevelopmentDaemon daemon;
    ASSERT_TRUE(daemon.start({"--registered"}));
    auto logger = std::make_shared<LateStatusLogger>();
    Log::setLoggers({logger});

    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string inRound = " (round " + std::to_string(round) + ")";
        gEnded = false;
        int argc = 1;
        char name[] = "tessaly_quit_tests";
        char* argv[] = {name, nullptr};
        auto application = std::make_unique<QCoreApplication>(argc, argv);

        auto bridge = LoxoIPC::create();
        auto manager = ServiceManager::create(bridge);
        auto delegate = std::make_shared<QuittingDelegate>(3 + round % 7);
        manager->setDelegate(delegate);
        {
            const Watchdog watchdog(kStepDeadline, "the bridge's setup did not return" + inRound);
            ASSERT_TRUE(manager->setup());
        }

        // Every switch makes the daemon push its states to every client at once.
        std::atomic<bool> stopPushing = false;
        std::thread pusher([&] {
            for (bool on = true; !stopPushing; on = !on) {
                on ? bridge->connectTunnel() : bridge->disconnectTunnel();
                std::this_thread::sleep_for(200us);
            }
        });
        bool timedOut = false;
        QTimer::singleShot(10s, application.get(), [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        {
            // Its timer ends the loop, unless the main thread hangs in a callback.
            const Watchdog watchdog(kStepDeadline, "the main loop did not end" + inRound);
            QCoreApplication::exec();
        }
        EXPECT_FALSE(timedOut) << "only " << delegate->updates << " updates reached the main queue";

        // Another thread posts to the main queue from here on, through the end as the program
        // makes it: the clients first, then the application object. Until the end the main
        // thread serves what is posted, updates that came in time included.
        std::atomic<bool> stopPosting = false;
        std::atomic<int> posted = 0;
        std::thread poster([&] {
            while (!stopPosting) {
                DispatchQueue::main().async([] {});
                ++posted;
            }
        });
        EXPECT_TRUE(processEventsUntil([&] { return posted >= 100; }, kStepDeadline))
            << "the poster thread stalled before the end";
        {
            const Watchdog watchdog(kStepDeadline, "the clients did not end" + inRound);
            LoxoIPC::disposeAll();
        }
        gEnded = true;
        {
            const Watchdog watchdog(kStepDeadline, "the application object was not gone" + inRound);
            application.reset();
        }
        const int postedAtTheEnd = posted;
        EXPECT_TRUE(
            processEventsUntil([&] { return posted >= postedAtTheEnd + 100; }, kStepDeadline))
            << "posting to the main queue stalled once the application object was gone";
        stopPosting = true;
        {
            const Watchdog watchdog(kStepDeadline, "posting did not return" + inRound);
            poster.join();
        }

        // The pushes would go on for a while longer if the client still ran.
        std::this_thread::sleep_for(20ms);
        stopPushing = true;
        {
            const Watchdog watchdog(kStepDeadline, "the requests did not return" + inRound);
            pusher.join();
        }
        EXPECT_EQ(logger->lateStatusLines, 0);
        EXPECT_EQ(delegate->lateUpdates, 0);
        EXPECT_FALSE(isMainThread()) << "no application object, no main queue";
        // A round that failed says why; the next ones would only wait out the same fault.
        if (HasFailure()) break;
    }
    EXPECT_GT(logger->pushes, kRounds) << "the daemon pushed its states";
    Log::setLoggers({});
}

}  // namespace

int main(int argc, char** argv) {
    // Each round makes its own application object.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
