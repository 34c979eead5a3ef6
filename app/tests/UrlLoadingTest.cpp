// Every answer's size limit, whether the server announces the body's length or lets the end
// of the connection end the body: at the limit the body is kept whole, one byte over it the
// answer is too large and nothing of it is kept.
#include "Platform/UrlLoading.h"

#include "LoopbackHttpsServer.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(UrlLoadingTest, ABodyAtTheLimitIsKeptAndOneByteOverIsTooLarge) {
    LoopbackHttpsServer::trustTestCertificate();
    constexpr qint64 kLimit = 4096;
    const struct {
        const char* what;
        qint64 size;
        bool announced;
        bool kept;
    } cases[] = {
        {"at the limit, length announced", kLimit, true, true},
        {"one byte over, length announced", kLimit + 1, true, false},
        {"at the limit, no length", kLimit, false, true},
        {"one byte over, no length", kLimit + 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse response{200, QByteArray(c.size, 'x'), {{"Content-Type", "text/plain"}}};
        response.withoutLength = !c.announced;
        LoopbackHttpsServer server([response](const HttpRequest&) { return response; });
        QNetworkAccessManager access;
        const QNetworkRequest request(QUrl("https://" + server.authority() + "/body"));
        const std::unique_ptr<QNetworkReply> reply(
            sendWithSizeLimit(access, request, "GET", {}, kLimit));
        ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
        const HttpAnswer answer = readAnswer(*reply);
        EXPECT_EQ(answer.tooLarge, !c.kept);
        EXPECT_EQ(answer.answered(), c.kept) << answer.errorText.toStdString();
        EXPECT_EQ(answer.body.size(), c.kept ? c.size : 0);
    }
}

}  // namespace
