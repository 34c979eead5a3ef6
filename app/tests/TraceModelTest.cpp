// The trace page: its parsing, and the model against a loopback HTTPS server.
#include "DevelopmentDaemon.h"
#include "LoopbackHttpsServer.h"
#include "Settings/TabViews/GeneralSettings/TraceModel.h"
#include "TestConfiguration.h"
#include "tarn/testing/eventually.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// One parse case: the raw body and the data it must give, or nullopt when the body is rejected.
struct ParseCase {
    const char* name;
    QByteArray body;
    std::optional<TraceData> expected;
};

class TraceParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(TraceParsing, ReadsKeyValueLines) {
    EXPECT_EQ(parseTracePage(GetParam().body), GetParam().expected);
}

// Each case's name becomes its test name. Splitting on '=' keeps only the first and last parts, so
// "a=b=c" gives a→c and "x==y" gives x→y. A repeated key keeps its last value. CR LF, CR, vertical
// tab, form feed, NEL and the Unicode line and paragraph separators each end a line. Bytes that
// are not UTF-8 give no data at all, which differs from an empty page.
INSTANTIATE_TEST_SUITE_P(
    Pages, TraceParsing,
    testing::Values(ParseCase{"ThreeKeysAddressKeepsColons", "colo=FRA\nip=2001:db8::1\nloxo=off\n",
                              TraceData{{"colo", "FRA"}, {"ip", "2001:db8::1"}, {"loxo", "off"}}},
                    ParseCase{"LaterLineWins", "k=a\nk=b", TraceData{{"k", "b"}}},
                    ParseCase{"FirstAndLastPart", "x==y\na=b=c", TraceData{{"x", "y"}, {"a", "c"}}},
                    ParseCase{"LinesWithoutEqualsSkipped", "plain\n\nk=v\n", TraceData{{"k", "v"}}},
                    ParseCase{"EveryNewlineSplits",
                              "a=1\r\nb=2\rc=3\u2028d=4\u0085e=5\vf=6\fg=7\u2029h=8",
                              TraceData{{"a", "1"},
                                        {"b", "2"},
                                        {"c", "3"},
                                        {"d", "4"},
                                        {"e", "5"},
                                        {"f", "6"},
                                        {"g", "7"},
                                        {"h", "8"}}},
                    ParseCase{"EmptyValue", "k=", TraceData{{"k", ""}}},
                    ParseCase{"NothingQualifies", "no pairs here\n", TraceData{}},
                    ParseCase{"EmptyBody", "", TraceData{}},
                    ParseCase{"NotUtf8", "colo=\xff\xfe", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class TraceModelTest : public testing::Test {
  protected:
    // The certificate is trusted once for the whole suite, so the model accepts the loopback
    // server.
    static void SetUpTestSuite() { LoopbackHttpsServer::trustTestCertificate(); }

    // Fetches and waits for the completion; false when it never came.
    bool fetch(TraceModel& model) {
        bool done = false;
        // The model must report loading as soon as fetch returns. The completion sets done, and
        // events are processed for up to 20 seconds until it does.
        model.fetch([&] { done = true; });
        EXPECT_TRUE(model.isLoading());
        return processEventsUntil([&] { return done; }, std::chrono::seconds(20));
    }

    LoopbackHttpsServer server{[](const HttpRequest&) {
        return HttpResponse{
            200, "colo=FRA\nip=192.0.2.7\nloxo=plus\n", {{"Content-Type", "text/plain"}}};
    }};
    // Members are built in declaration order, so the server exists before its authority is written
    // into the trace host setting.
    TestConfiguration configuration{{{ConfigurationKeys::traceHost, server.authority()}}};
    std::shared_ptr<TraceModel> model = TraceModel::create();
};

TEST_F(TraceModelTest, FetchesThePageOverHttpsWithoutCache) {
    ASSERT_TRUE(fetch(*model));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->data(), (TraceData{{"colo", "FRA"}, {"ip", "192.0.2.7"}, {"loxo", "plus"}}));
    EXPECT_EQ(model->value("colo"), "FRA");
    EXPECT_EQ(model->value("missing"), "");

    ASSERT_TRUE(fetch(*model));
    const auto requests = server.requests();
    // Two requests reaching the server show that the second fetch went out again. The first
    // request line shows the path /edge/trace.
    ASSERT_EQ(requests.size(), 2u) << "the second fetch must not come from a cache";
    EXPECT_EQ(requests[0].requestLine, "GET /edge/trace HTTP/1.1");
}

TEST_F(TraceModelTest, AnErrorStatusStillCarriesAPage) {
    // A 500 answer that has a body is still parsed into data.
    server.setScript([](const HttpRequest&) { return HttpResponse{500, "colo=AMS\n"}; });
    ASSERT_TRUE(fetch(*model));
    EXPECT_EQ(model->data(), (TraceData{{"colo", "AMS"}}));
}

TEST_F(TraceModelTest, AFailedRequestKeepsThePreviousPage) {
    ASSERT_TRUE(fetch(*model));
    const auto before = model->data();
    server.close();  // nothing listens on the port any more
    // The fetch still completes, and it leaves the data as it was.
    ASSERT_TRUE(fetch(*model));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->data(), before);
}

TEST_F(TraceModelTest, AnUntrustedServerIsAFailedRequest) {
    TestConfiguration elsewhere{
        {{ConfigurationKeys::traceHost, "localhost:" + QString::number(server.serverPort())}}};
    ASSERT_TRUE(fetch(*model));  // the certificate names 127.0.0.1 only
    EXPECT_EQ(model->data(), std::nullopt);
    // The TLS check fails before the server reads any request, so none is recorded.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TraceModelTest, ASilentServerEndsTheFetchAfterFiveSeconds) {
    server.setScript([](const HttpRequest&) { return HttpResponse::silence(); });
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(fetch(*model));
    // The timeout runs on a coarse timer, which may fire a little early.
    EXPECT_GE(timer.elapsed(), TraceModel::kTimeout.count() * 9 / 10);
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->data(), std::nullopt);
}

TEST_F(TraceModelTest, AnEndlessPageIsAFailedRequestAtItsSizeLimit) {
    server.setScript([](const HttpRequest&) { return HttpResponse::endlessBody(); });
    ASSERT_TRUE(fetch(*model)) << "the fetch did not end";
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->data(), std::nullopt);
    // Exactly one ended endless answer shows that the client closed the connection instead of
    // reading on.
    EXPECT_TRUE(processEventsUntil([&] { return server.endlessAnswersEnded() == 1; }))
        << "the client did not hang up";
    // What was sent beyond the limit is what the connection buffers, not what was kept.
    EXPECT_LT(server.endlessBytesSent(), TraceModel::kMaxPageBytes + (16 << 20));
}

// The loopback server on a thread of its own, so that it answers while the main thread is
// busy.
class ServerThread final : public QThread {
  public:
    // The constructor blocks on the semaphore until run has made the server, so authority and
    // requestCount have a server behind them once it returns.
    explicit ServerThread(LoopbackHttpsServer::Script script) : script_(std::move(script)) {
        start();
        ready_.acquire();
    }
    // This stops the thread's event loop and waits for it. The server, a local of run, is then
    // destroyed on its own thread before this object goes.
    ~ServerThread() override {
        quit();
        wait();
    }
    QString authority() const { return authority_; }
    // The main thread reads the server through the atomic pointer, which is valid only while run's
    // server lives.
    std::size_t requestCount() const { return server_.load()->requests().size(); }

  protected:
    void run() override {
        // The server lives on this thread's stack, so it is made and destroyed on this thread and
        // ends when exec returns.
        LoopbackHttpsServer server(script_);
        server_ = &server;
        authority_ = server.authority();
        // The semaphore is released only after authority_ is written, so the constructor never
        // reads it unset.
        ready_.release();
        exec();
    }

  private:
    LoopbackHttpsServer::Script script_;
    QSemaphore ready_;
    std::atomic<LoopbackHttpsServer*> server_ = nullptr;
    QString authority_;
};

TEST(TraceModelThreadTest, ThePageIsFetchedWhileTheMainThreadIsBusy) {
    LoopbackHttpsServer::trustTestCertificate();
    ServerThread server([](const HttpRequest&) { return HttpResponse{200, "colo=FRA\n"}; });
    TestConfiguration configuration{{{ConfigurationKeys::traceHost, server.authority()}}};
    const auto model = TraceModel::create();
    bool done = false;
    model->fetch([&] { done = true; });
    // The main thread serves none of its events meanwhile.
    tarn::test::eventually([&] { return server.requestCount() != 0; }, std::chrono::seconds(10));
    // The server receives the request while the main thread only polls, which shows the request
    // goes out without the main event loop. The completion is then awaited with events processed.
    EXPECT_EQ(server.requestCount(), 1u) << "the request waited for the main thread";
    ASSERT_TRUE(processEventsUntil([&] { return done; }, std::chrono::seconds(20)))
        << "the completion never came";
    EXPECT_EQ(model->value("colo"), "FRA");
}

TEST_F(TraceModelTest, TheCompletionRunsAlsoWhenTheModelIsGone) {
    bool done = false;
    model->fetch([&] { done = true; });
    // Releasing the test's pointer in the middle of a fetch must not drop the completion.
    model.reset();
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
}

}  // namespace
