// The end of a session, as the desktop makes it: the real application gets a signal to end
// and ends as its menu's Quit ends it, with every line it logged written to its log.
#include "Common/Logging/FileLogManager.h"

#include "DevelopmentDaemon.h"
#include "RealApplication.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

class SessionEndTest : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(daemon.start({"--registered"}));
    }
    void TearDown() override {
        if (application.state() == QProcess::NotRunning) return;
        application.kill();
        application.waitForFinished(10'000);
    }

    // The real application, with its logs and settings in this test's folder.
    void startApplication() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", home.filePath("state"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        startRealApplication(application, {"--report-first-popover"}, environment);
    }

    QByteArray chunk(int index) const {
        return FileLogManager::readChunk(home.filePath("state") + "/Vantorel/Logs/app/" +
                                         QString::number(index));
    }

    QTemporaryDir home;
    DevelopmentDaemon daemon;
    QProcess application;
};

TEST_P(SessionEndTest, ASignalToEndWritesTheLogOutAndEndsWithStatusZero) {
    startApplication();
    // The popover follows the daemon's first status, which the application logs first.
    ASSERT_TRUE(showsItsPopover(application));
    ASSERT_FALSE(chunk(0).contains("Current daemon status: ")) << "written out before the end";

    ASSERT_EQ(::kill(pid_t(application.processId()), GetParam()), 0);
    ASSERT_TRUE(processEventsUntil([&] { return application.state() == QProcess::NotRunning; },
                                   std::chrono::seconds(20)));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
    EXPECT_TRUE(chunk(0).contains("Current daemon status: Disconnected")) << chunk(0).data();
}

INSTANTIATE_TEST_SUITE_P(TheDesktopsSignals, SessionEndTest,
                         testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
