// Ending the application while a request on a background thread waits for a server that
// accepted it and never answers. The request's own timeout lies far beyond the end, so only
// the end itself can stop it: the application object must go within moments, and the
// request end as cancelled.
#include "Platform/Dispatch.h"
#include "Platform/UrlLoading.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// A request cancelled as the application object goes leaves Qt's network objects to a
// deleteLater that no event loop runs any more; the process ends with them. The leak
// checker of the sanitizer build is told so, for Qt's own allocations only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Network.so\nleak:libQt6Core.so\n";
}

namespace {

using namespace std::chrono_literals;

// Ends the process with a message when a step outlives its deadline: a destructor that
// hangs cannot be failed any other way.
class Watchdog {
  public:
    Watchdog(std::chrono::seconds deadline, const char* what)
        : thread_([this, deadline, what] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, deadline, [this] { return finished_; })) {
                  std::fprintf(stderr, "FAILED: %s within %lld s\n", what,
                               static_cast<long long>(deadline.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

TEST(RequestAtTheEnd, AnUnansweredRequestIsCancelledAndDoesNotHoldUpTheEnd) {
    int argc = 1;
    char name[] = "tessaly_quit_tests";
    char* argv[] = {name, nullptr};
    auto application = std::make_unique<QCoreApplication>(argc, argv);

    // Accepts the connection and never answers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost)) << server.errorString().toStdString();
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/edge/trace").arg(server.serverPort())));
    request.setTransferTimeout(int(std::chrono::milliseconds(10min).count()));

    std::atomic<bool> ended = false;
    std::atomic<bool> answered = false;
    std::atomic<QNetworkReply::NetworkError> error = QNetworkReply::NoError;
    DispatchQueue::global().async([&, request] {
        const HttpAnswer answer = sendSynchronously(request, "GET", {}, 64 * 1024);
        answered = answer.answered();
        error = answer.error;
        ended = true;
    });
    ASSERT_TRUE(server.waitForNewConnection(10'000)) << "the request never reached the server";
    std::unique_ptr<QTcpSocket> connection(server.nextPendingConnection());
    ASSERT_TRUE(connection);
    EXPECT_FALSE(ended) << "the request ended before anything answered it";

    {
        const Watchdog watchdog(20s,
                                "the application object was not gone with a request in flight");
        application.reset();
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(answered);
    EXPECT_EQ(error, QNetworkReply::OperationCanceledError);
}

}  // namespace
