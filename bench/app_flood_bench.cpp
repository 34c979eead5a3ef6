// A flood of status pushes against the application's interface: the application's launch
// sequence runs in this process against loxo-devd, with its popover shown, while a second
// client makes the daemon push state changes (connect, disconnect, ...) as fast as it
// answers. A probe queues a block on the main queue every 10 ms and times how long it
// waits. Printed: how long the interface took to answer once the last push had reached the
// application (target: under 1 s), and its longest wait during the flood.
//
//   app_flood_bench [pushes]          (default 30000)
#include "AppDelegate.h"
#include "Common/Logging/FileLog.h"
#include "Common/Logging/Log.h"
#include "Common/UI/PopoverPresenter.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/Fonts.h"
#include "Platform/Popover.h"
#include "Platform/StatusItem.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "loxo/ipc.h"
#include "loxo/testing/dev_daemon.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Counts the status pushes that reach the application's bridge (it logs each one).
class PushCounter final : public Logger {
  public:
    void flush() override {}
    void clear() override {}
    void log(const QString& message, LogLevel, const QString&, const QString&, qint64,
             std::optional<std::uint64_t>) override {
        if (message.startsWith(QLatin1String("Current daemon status: "))) ++pushes;
    }
    std::atomic<long> pushes = 0;
};

// The other client: asks for connect and disconnect in turn, each after the answer to the
// one before, so that every request makes the daemon push two state changes.
class FloodingClient {
  public:
    FloodingClient() : client_(ipc_create()) {}
    ~FloodingClient() { ipc_dispose(client_); }
    FloodingClient(const FloodingClient&) = delete;
    FloodingClient& operator=(const FloodingClient&) = delete;

    bool connected() const { return client_ != nullptr; }

    // False when an answer did not come within a few seconds.
    bool flood(long requests) {
        for (long i = 0; i < requests; ++i) {
            answered_ = false;
            if (i % 2 == 0)
                ipc_connect(client_, &FloodingClient::answered, this);
            else
                ipc_disconnect(client_, &FloodingClient::answered, this);
            std::unique_lock lock(mutex_);
            if (!wake_.wait_for(lock, std::chrono::seconds(5), [this] { return answered_; }))
                return false;
        }
        return true;
    }

  private:
    static void answered(IpcStatus, void* context) {
        auto* self = static_cast<FloodingClient*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->answered_ = true;
        }
        self->wake_.notify_one();
    }

    IpcClientHandle* client_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool answered_ = false;
};

// How long a block queued on the main queue now waits before it runs; none when it has
// not run within the limit.
std::optional<double> mainQueueWait(std::chrono::seconds limit) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    const auto queued = Clock::now();
    DispatchQueue::main().async([ran] { *ran = true; });
    while (!*ran) {
        if (Clock::now() - queued > limit) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return millisecondsBetween(queued, Clock::now());
}

struct Result {
    bool ok = false;
    const char* failure = "";
    long pushesSeen = 0;
    double floodMs = 0;
    double answerAfterFloodMs = 0;
    double longestWaitMs = 0;
};

// Runs on its own thread while the main thread serves the application.
Result measure(long pushes, PushCounter& counter) {
    Result result;
    FloodingClient flooding;
    if (!flooding.connected()) {
        result.failure = "the flooding client could not connect";
        return result;
    }
    const long before = counter.pushes;
    std::atomic<bool> flooded = false;
    bool floodAnswered = true;
    const auto start = Clock::now();
    std::thread driver([&] {
        floodAnswered = flooding.flood(pushes / 2);
        flooded = true;
    });
    // Probe the main queue until every push has reached the application.
    const auto deadline = start + std::chrono::minutes(5);
    while (!(flooded && counter.pushes - before >= pushes) && Clock::now() < deadline) {
        if (flooded && !floodAnswered) break;
        const auto wait = mainQueueWait(std::chrono::minutes(2));
        if (!wait) break;
        result.longestWaitMs = std::max(result.longestWaitMs, *wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.join();
    result.pushesSeen = counter.pushes - before;
    if (!floodAnswered) {
        result.failure = "the daemon stopped answering the flooding client";
        return result;
    }
    if (result.pushesSeen < pushes) {
        result.failure = "the flood did not reach the application whole";
        return result;
    }
    const auto allArrived = Clock::now();
    result.floodMs = millisecondsBetween(start, allArrived);
    const auto answer = mainQueueWait(std::chrono::minutes(2));
    if (!answer) {
        result.failure = "the interface did not answer within 2 minutes";
        return result;
    }
    result.answerAfterFloodMs = *answer;
    result.longestWaitMs = std::max(result.longestWaitMs, *answer);
    result.ok = true;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const long pushes = argc > 1 ? std::max(2L, std::atol(argv[1])) : 30'000;

    loxo::test::DevDaemon daemon;
    if (!daemon.start({"--registered", "--status-delay-ms", "0"})) {
        std::fprintf(stderr, "the development daemon did not start:\n%s\n", daemon.log().c_str());
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TESSALY_APPEARANCE", "light");
    qputenv("LOXO_SOCKET_PATH", daemon.socket_path().c_str());
    qputenv("TESSALY_CONFIG", (home.path() + "/Configuration.ini").toUtf8());
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + '/' + variable).toUtf8());

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    registerBundleFonts(Bundle::main());
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    StatusItem statusItem;
    statusItem.show();
    delegate->applicationDidFinishLaunching();
    // The application's file log stays; its console log would print every push.
    auto counter = std::make_shared<PushCounter>();
    Log::setLoggers({std::make_shared<FileLog>(FileLogManager::Source::app), counter});

    Result result;
    std::thread bench([&] {
        const auto popoverShown = [&] {
            bool shown = false;
            DispatchQueue::main().sync(
                [&] { shown = delegate->popoverPresenter()->popover().isShown(); });
            return shown;
        };
        const auto shownBy = Clock::now() + std::chrono::seconds(30);
        while (!popoverShown() && Clock::now() < shownBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!popoverShown())
            result.failure = "the popover was not shown";
        else
            result = measure(pushes, *counter);
        DispatchQueue::main().async([] { QCoreApplication::exit(0); });
    });
    QApplication::exec();
    bench.join();

    if (!result.ok) {
        std::fprintf(stderr, "%s (%ld of %ld pushes seen)\n", result.failure, result.pushesSeen,
                     pushes);
        const std::string log = daemon.log();
        std::fprintf(stderr, "the daemon's last words:\n%s\n",
                     log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
    } else {
        std::printf("%ld status pushes reached the application in %.0f ms\n", result.pushesSeen,
                    result.floodMs);
        std::printf("interface answered %.1f ms after the last push (target < 1000 ms) %s\n",
                    result.answerAfterFloodMs, result.answerAfterFloodMs < 1000 ? "met" : "MISSED");
        std::printf("longest wait of the main queue during the flood: %.1f ms\n",
                    result.longestWaitMs);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // How the application quits is not measured here: end without its teardown.
    daemon.stop();
    home.remove();
    std::_Exit(result.ok ? 0 : 1);
}
