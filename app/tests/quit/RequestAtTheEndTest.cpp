// Ending the application while a request on a background thread waits for a server that
// accepted it and never answers. The request's own timeout lies far beyond the end, so only
// the end itself can stop it: the application object must go within moments, and the
// request end as cancelled. In the sanitizer build the leak checker also sees that nothing
// of Qt's network objects outlives the end.
#include "Platform/Dispatch.h"
#include "Platform/UrlLoading.h"
#include "quit/Watchdog.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The application object keeps the arguments it was given for its whole life.
std::unique_ptr<QCoreApplication> makeApplication() {
    static int argc = 1;
    static char name[] = "tessaly_quit_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// A server on loopback, a request for it, and the application object to end.
class RequestAtTheEnd : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost)) << server.errorString().toStdString();
        request.setUrl(
            QUrl(QStringLiteral("http://127.0.0.1:%1/edge/trace").arg(server.serverPort())));
    }

    // Ends the application object, which must go within moments.
    void endApplication() {
        const Watchdog watchdog(20s, "the application object was not gone");
        application.reset();
    }

    std::unique_ptr<QCoreApplication> application = makeApplication();
    QTcpServer server;  // accepts connections and never answers
    QNetworkRequest request;
    std::atomic<bool> ended = false;
    std::atomic<QNetworkReply::NetworkError> error = QNetworkReply::NoError;
};

TEST_F(RequestAtTheEnd, AnUnansweredRequestIsCancelledAndDoesNotHoldUpTheEnd) {
    request.setTransferTimeout(int(std::chrono::milliseconds(10min).count()));
    std::atomic<bool> answered = false;
    DispatchQueue::global().async([this, &answered, request = request] {
        const HttpAnswer answer = sendSynchronously(request, "GET", {}, 64 * 1024);
        answered = answer.answered();
        error = answer.error;
        ended = true;
    });
    ASSERT_TRUE(server.waitForNewConnection(10'000)) << "the request never reached the server";
    std::unique_ptr<QTcpSocket> connection(server.nextPendingConnection());
    ASSERT_TRUE(connection);
    EXPECT_FALSE(ended) << "the request ended before anything answered it";

    endApplication();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(answered);
    EXPECT_EQ(error, QNetworkReply::OperationCanceledError);
}

TEST_F(RequestAtTheEnd, ARequestMadeOnceTheEndHasBegunEndsAtOnceWithoutConnecting) {
    // Queued work that the end of the application object waits for, started late.
    DispatchQueue::global().async([this, request = request] {
        while (!QCoreApplication::closingDown()) std::this_thread::sleep_for(1ms);
        error = sendSynchronously(request, "GET", {}, 64 * 1024).error;
        ended = true;
    });
    endApplication();
    EXPECT_TRUE(ended);
    EXPECT_EQ(error, QNetworkReply::OperationCanceledError);
    EXPECT_FALSE(server.waitForNewConnection(200)) << "the request reached the server";
}

}  // namespace
