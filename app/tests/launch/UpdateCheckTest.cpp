/*
 * Tests the update check in two layers: a pure parse of a feed's newest version, then an Updater
 * fetching a feed from a loopback HTTPS server. Each fixture test installs a recording logger,
 * points a fixed delegate at a server path ending in the secret, scripts the server's answer, and
 * runs one check by waiting for checkFinished. Outcomes are compared with the visible alert, the
 * requests the server recorded and the logged messages. The last test goes through the application
 * delegate and its configuration instead of the fixed delegate.
 */
#include "AppDelegate.h"
#include "Services/SoftwareUpdater.h"
#include "Services/UpdateFeed.h"

#include "DevelopmentDaemon.h"
#include "LoopbackHttpsServer.h"
#include "TestConfiguration.h"
#include "TestSupport.h"

#include "Common/Logging/Log.h"
#include "Platform/Bundle.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Builds an RSS feed with one item per version; every item has the same enclosure and build
// number, so only shortVersionString differs between them.
QByteArray feedListing(const QStringList& versions) {
    QByteArray items;
    for (const QString& version : versions)
        items +=
            "<item><title>Version</title><enclosure url=\"https://example.invalid/x.zip\" "
            "upd:version=\"7\" upd:shortVersionString=\"" +
            version.toUtf8() + "\" length=\"1\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:upd=\"urn:example:updates\">"
           "<channel><title>Feed</title>" +
           items + "</channel></rss>";
}

// The newest version is picked by version order, not text or position: "1.10.1" beats "1.9". An
// unparsable entry is skipped, a bare shortVersionString element counts, and cut-off XML, a
// non-RSS root, JSON and empty input all give none.
TEST(UpdateFeedTest, FindsTheNewestVersionOrNone) {
    const struct {
        QByteArray feed;
        std::optional<QVersionNumber> newest;
    } cases[] = {
        {feedListing({"1.2.0", "1.10.1", "1.9"}), QVersionNumber(1, 10, 1)},
        {feedListing({"2.0"}), QVersionNumber(2, 0)},
        {"<rss><channel><item><shortVersionString>3.1</shortVersionString></item></channel>"
         "</rss>",
         QVersionNumber(3, 1)},
        {feedListing({"not a version", "1.0"}), QVersionNumber(1, 0)},
        {feedListing({}), std::nullopt},
        {"<rss><channel><item><enclosure shortVersionString=\"1.0\">", std::nullopt},
        {"<html><item><enclosure shortVersionString=\"9.0\"/></item></html>", std::nullopt},
        {"{\"version\": \"9.0\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateFeed::newestVersion(c.feed), c.newest) << c.feed.constData();
}

// The test sets the address directly; an empty optional means the updater has no feed address at
// all.
class FixedFeed final : public UpdaterDelegate {
  public:
    std::optional<QString> url;
    std::optional<QString> feedURLStringForUpdater() override { return url; }
};

class UpdateCheckTest : public testing::Test {
  protected:
    // Runs once for the suite, before any fixture's updater connects to the server.
    static void SetUpTestSuite() { LoopbackHttpsServer::trustTestCertificate(); }
    void SetUp() override {
        logger = std::make_shared<RecordingLogger>();
        Log::setLoggers({logger});
        // The secret is the last path segment, so the failure test can search every log message
        // for it.
        feed.url = "https://" + server.authority() + "/v0.1/public/upd/apps/" + kSecret;
    }
    void TearDown() override { Log::setLoggers({}); }

    // Runs one check; the outcome and the newest version the updater reported.
    std::pair<Updater::Outcome, QString> check() {
        // The spy exists before the check starts, so a finish signal emitted during
        // checkForUpdates itself is still caught.
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        EXPECT_TRUE(processEventsUntil([&] { return finished.size() == 1; }));
        // If no finish arrived in time, the check reports failure with no version so callers
        // compare against that rather than read an empty spy.
        if (finished.size() != 1) return {Updater::Outcome::failed, {}};
        return {finished[0][0].value<Updater::Outcome>(), finished[0][1].toString()};
    }
    // Answers every later request with `status` and `body` as a feed.
    void answer(int status, QByteArray body) {
        server.setScript([status, body = std::move(body)](const HttpRequest&) {
            return HttpResponse{status, body, {{"Content-Type", "application/rss+xml"}}};
        });
    }
    // The request lines received so far ("GET /path HTTP/1.1").
    QStringList requestLines() const {
        QStringList lines;
        for (const HttpRequest& request : server.requests())
            lines << QString::fromLatin1(request.requestLine);
        return lines;
    }
    // What the alert shown to the user says.
    static QString alertText() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "softwareUpdateAlert" && window->isVisible())
                return qobject_cast<QMessageBox*>(window)->text();
        return {};
    }

    static inline const QString kSecret = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    std::shared_ptr<RecordingLogger> logger;
    LoopbackHttpsServer server;
    FixedFeed feed;
    // Declared after feed, so members are initialised in declaration order and the delegate exists
    // before the updater that takes it.
    Updater updater{feed};
};

TEST_F(UpdateCheckTest, TellsWhetherTheFeedListsANewerVersion) {
    const QString current = Bundle::main().shortVersion();
    const QVersionNumber version = QVersionNumber::fromString(current);
    ASSERT_FALSE(version.isNull());
    // Bumps the third part, for example 1.4.2 becomes 1.4.3; a two-part 1.4 becomes 1.4.1, since
    // its microVersion is 0.
    const QString newer =
        QVersionNumber(version.majorVersion(), version.minorVersion(), version.microVersion() + 1)
            .toString();

    answer(200, feedListing({current, newer}));
    EXPECT_EQ(check(), std::pair(Updater::Outcome::newerVersion, newer));
    EXPECT_TRUE(alertText().contains(newer)) << alertText().toStdString();
    // The first request's path shows the secret reaches the server even though it must never reach
    // the log.
    EXPECT_EQ(requestLines().value(0), "GET /v0.1/public/upd/apps/" + kSecret + " HTTP/1.1");

    answer(200, feedListing({current}));
    EXPECT_EQ(check().first, Updater::Outcome::upToDate);
    EXPECT_TRUE(alertText().contains("up to date")) << alertText().toStdString();
}

TEST_F(UpdateCheckTest, ABrokenFeedOrAFailedFetchIsAFailureThatNeverLogsTheSecret) {
    answer(200, "<rss><channel><item><enclosure");
    EXPECT_EQ(check().first, Updater::Outcome::failed);
    answer(404, "not here");
    EXPECT_EQ(check().first, Updater::Outcome::failed);
    // Only HTTPS is fetched; without a feed address nothing is.
    feed.url = "http://" + server.authority() + "/plain";
    EXPECT_EQ(check().first, Updater::Outcome::failed);
    feed.url.reset();
    EXPECT_EQ(check().first, Updater::Outcome::failed);

    // Only the 200 and 404 checks reached the server.
    EXPECT_EQ(server.requests().size(), 2u) << "no plain-HTTP request is made";
    std::lock_guard lock(logger->mutex);
    ASSERT_FALSE(logger->entries.empty());
    for (const auto& entry : logger->entries)
        EXPECT_FALSE(entry.message.contains(kSecret)) << entry.message.toStdString();
}

TEST_F(UpdateCheckTest, AVersionOfAnyLengthIsShownAndLoggedCut) {
    QString huge = QStringLiteral("99");
    while (huge.size() < 400'000) huge += QStringLiteral(".1");
    answer(200, feedListing({huge}));
    EXPECT_EQ(check().first, Updater::Outcome::newerVersion);
    EXPECT_TRUE(alertText().startsWith("Version 99.1.1")) << alertText().left(80).toStdString();
    EXPECT_LT(alertText().size(), 1000);
    std::lock_guard lock(logger->mutex);
    ASSERT_FALSE(logger->entries.empty());
    for (const auto& entry : logger->entries) EXPECT_LT(entry.message.size(), 1000);
}

TEST_F(UpdateCheckTest, AnEndlessFeedFailsAtItsSizeLimit) {
    server.setScript([](const HttpRequest&) { return HttpResponse::endlessBody(); });
    EXPECT_EQ(check().first, Updater::Outcome::failed);
    EXPECT_TRUE(processEventsUntil([&] { return server.endlessAnswersEnded() == 1; }))
        << "the updater did not hang up";
    // What was sent beyond the limit is what the connection buffers, not what was kept.
    EXPECT_LT(server.endlessBytesSent(), Updater::kMaxFeedBytes + (16 << 20));
    EXPECT_FALSE(updater.isChecking());
}

TEST_F(UpdateCheckTest, TheApplicationFetchesTheFeedItsConfigurationNames) {
    // The expected request line shows the identifier and the secret from configuration become the
    // feed path on the configured host.
    const TestConfiguration configuration({{ConfigurationKeys::updatesHost, server.authority()},
                                           {ConfigurationKeys::updatesIdentifier, "upd"},
                                           {ConfigurationKeys::reportingSecret, kSecret}});
    answer(200, feedListing({Bundle::main().shortVersion()}));

    const auto delegate = AppDelegate::create();
    delegate->checkForUpdates();
    ASSERT_TRUE(delegate->updaterController());
    QSignalSpy finished(&delegate->updaterController()->updater(), &Updater::checkFinished);
    ASSERT_TRUE(processEventsUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0][0].value<Updater::Outcome>(), Updater::Outcome::upToDate);
    EXPECT_EQ(requestLines(), QStringList{"GET /v0.1/public/upd/apps/" + kSecret + " HTTP/1.1"});
}

}  // namespace
