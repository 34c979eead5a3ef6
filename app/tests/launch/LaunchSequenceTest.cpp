#include "AppDelegate.h"

#include "Common/Logging/FileLogManager.h"
#include "Common/Logging/Log.h"
#include "Common/Model/DefaultsKeys.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainView.h"
#include "Onboarding/OnboardingManager.h"
#include "Platform/DesktopBus.h"
#include "Platform/LoginItem.h"
#include "Platform/StatusItem.h"
#include "Platform/UserDefaults.h"
#include "Services/UpdateFeed.h"
#include "Settings/ShellActions.h"

#include "DevelopmentDaemon.h"
#include "KeptUserDefault.h"
#include "LaunchLeftovers.h"
#include "ScopedEnvironment.h"
#include "SessionBusListener.h"
#include "StandInLauncher.h"
#include "TestConfiguration.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

// The application's launch sequence with no daemon there, on this test's own session bus.
// Each case starts without a login item entry or a stored launch-at-login choice, and puts
// back at its end what its launch changed in this process.
class LaunchSequenceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listener.isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(launcher.isPlaced());
        UserDefaults::standard().remove(DefaultsKeys::launchAtLogin);
        QFile::remove(entry);
    }
    void TearDown() override { QFile::remove(entry); }

    void launch() {
        delegate->applicationDidFinishLaunching();
        // Every bus answer queued by the launch has arrived once an answer queued after
        // them has; a signal sent after them reaches the listener after theirs.
        bool done = false;
        DesktopBus::isNameOwned(QStringLiteral("org.example.none"), [&](bool) {
            DesktopBus::postSignal(AppDelegate::bundleIdentifier(), "sentinel", "end");
            done = true;
        });
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
        ASSERT_TRUE(processEventsUntil([&] { return listener.signals_.contains("sentinel end"); }));
    }
    // Whether the application's log file has a line ending in `message`.
    static bool logged(const QString& message) {
        Log::flushAll();
        return FileLogManager::collectLogs(FileLogManager::Source::app)
            .contains(" " + message.toUtf8() + "\n");
    }

    KeptUserDefault launchAtLogin{DefaultsKeys::launchAtLogin};
    LogSinksRemovedAtEnd logSinks;
    BusNameGivenBackAtEnd busName;
    ScopedEnvironment noDaemon{{{"LOXO_SOCKET_PATH", "/nonexistent/loxo_service"}}};
    StandInLauncher launcher;
    const QString entry = LoginItem::entryPath(LoginItem::launcherIdentifier());
    SessionBusListener listener{AppDelegate::bundleIdentifier()};
    StatusItem statusItem;
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
};

TEST_F(LaunchSequenceTest, ARunningLauncherIsToldToQuitOnceAfterTheLoginItemIsSet) {
    ASSERT_TRUE(listener.ownName(LoginItem::launcherIdentifier()));
    launch();
    EXPECT_EQ(listener.signals_,
              (QStringList{"killLauncher " + AppDelegate::bundleIdentifier(), "sentinel end"}));
    // "launchAtLogin" defaults to true: the launcher is the login item.
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKeys::crashOnExceptions));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "Exec=" + LoginItem::execValue(LoginItem::launcherExecutable()).toUtf8()));
    // No daemon: logged, and the application keeps running with its status item.
    EXPECT_TRUE(logged("ServiceManager.setup() failed."));
    EXPECT_FALSE(delegate->popoverPresenter()->popover().isShown());
}

// The crash-reporting client starts once in a process, so its line comes from whichever
// case launched first, which wrote its log out at its end: were the log outputs installed
// after the client's start, the one line would be lost whatever the order.
TEST_F(LaunchSequenceTest, TheLogOutputsExistBeforeTheCrashReporterWrites) {
    launch();
    EXPECT_TRUE(
        logged("This build has no crash-reporting service: no crash reports or usage "
               "data are collected or sent."));
}

// A tray that cannot say where the icon is (a StatusNotifierItem host), a panel at the
// bottom: the popover a daemon update showed stands at the fallback place; the user's click
// brings it to the pointer, above the panel.
TEST_F(LaunchSequenceTest, AClickBringsThePopoverAnUpdateShowedToThePointer) {
    launch();
    delegate->serviceManagerDidUpdate();
    Popover& popover = delegate->popoverPresenter()->popover();
    ASSERT_TRUE(popover.isShown());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(popover.frameGeometry().right(), screen.right()) << "at the fallback place";

    const QPoint pointer(screen.left() + 150, screen.bottom() - 2);
    QCursor::setPos(pointer);
    ASSERT_EQ(QCursor::pos(), pointer) << "this platform cannot place the pointer";
    auto* tray = statusItem.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popover.x() + popover.arrowX(), pointer.x());
    EXPECT_EQ(popover.frameGeometry().bottom(), pointer.y() - 1);
    popover.close();
}

TEST_F(LaunchSequenceTest, WithoutADaemonAClickShowsTheMainViewInItsErrorState) {
    launch();
    EXPECT_EQ(LoxoIPC::shared()->daemonStatus(), DAEMON_STATUS_IPC_ERROR);
    emit statusItem.activated();
    Popover& popover = delegate->popoverPresenter()->popover();
    ASSERT_TRUE(popover.isShown());
    auto* view = popover.findChild<MainView*>("mainView");
    ASSERT_TRUE(view) << "the popover has content";
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->size(), QSize(275, 315));
    EXPECT_EQ(view->statusTextField()->accessibleName(),
              localizedString("status-ipc-error").toUpper());
    EXPECT_EQ(view->infoTextField()->accessibleName(), "");

    // A second click while it is shown changes nothing; closed, a click shows it again.
    emit statusItem.activated();
    EXPECT_EQ(popover.findChild<MainView*>("mainView"), view);
    popover.close();
    emit statusItem.activated();
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popover.findChild<MainView*>("mainView"), view);
}

TEST_F(LaunchSequenceTest, WithoutALauncherNothingIsPosted) {
    ASSERT_TRUE(listener.ownName(LoginItem::launcherIdentifier() + ".other"));
    launch();
    EXPECT_EQ(listener.signals_, QStringList{"sentinel end"});
    EXPECT_TRUE(QFile::exists(entry));
}

TEST_F(LaunchSequenceTest, LaunchAtLoginFalseRemovesTheEntryAndStaysFalse) {
    ASSERT_TRUE(LoginItem::setEnabled(LoginItem::launcherIdentifier(),
                                      LoginItem::launcherExecutable(), true));
    UserDefaults::standard().set(DefaultsKeys::launchAtLogin, false);
    launch();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
}

TEST_F(LaunchSequenceTest, WithoutALauncherNoEntryIsWrittenAndTheSettingStays) {
    ASSERT_TRUE(launcher.remove());
    launch();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(logged("Could not update the login item: there is no launcher at " +
                       LoginItem::launcherExecutable()));
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
}

TEST_F(LaunchSequenceTest, TheApplicationOwnsItsIdentifierOnTheSessionBus) {
    bool claimed = false;
    AppDelegate::claimBusName(
        [&](DesktopBus::NameClaim claim) { claimed = claim == DesktopBus::NameClaim::ours; });
    ASSERT_TRUE(processEventsUntil([&] { return claimed; }));
    EXPECT_TRUE(listener.isNameOwned(AppDelegate::bundleIdentifier()));
}

TEST_F(LaunchSequenceTest, AnUpdateCheckThatAWindowAsksForReachesTheApplication) {
    launch();
    ASSERT_FALSE(delegate->updaterController());
    ShellActions::checkForUpdates();
    EXPECT_TRUE(delegate->updaterController()) << "the application did not check";
}

TEST_F(LaunchSequenceTest, TheFeedAddressIsBuiltFromTheConfiguration) {
    const auto feedWith = [](const QString& host, const QString& identifier,
                             const QString& secret) {
        const TestConfiguration configuration({{ConfigurationKeys::updatesHost, host},
                                               {ConfigurationKeys::updatesIdentifier, identifier},
                                               {ConfigurationKeys::reportingSecret, secret}});
        return UpdateFeed::updateFeedURL();
    };
    EXPECT_EQ(feedWith("updates.example.org", "upd", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
              "https://updates.example.org/v0.1/public/upd/apps/"
              "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(feedWith("localhost:8443", "upd", "s"),
              "https://localhost:8443/v0.1/public/upd/apps/s");
    // Each piece stays in its place.
    EXPECT_EQ(feedWith("h.example", "a/../b", "s?x#y"),
              "https://h.example/v0.1/public/a%2F..%2Fb/apps/s%3Fx%23y");
    EXPECT_EQ(feedWith("evil.example/x?", "upd", "s"), std::nullopt);
    EXPECT_EQ(feedWith("user@evil.example", "upd", "s"), std::nullopt);
    EXPECT_EQ(feedWith("updates.example.org", "upd", ""), std::nullopt);
    EXPECT_EQ(feedWith("", "upd", "s"), std::nullopt);
}

}  // namespace
