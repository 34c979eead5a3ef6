#include "AppDelegate.h"

#include "Common/UI/PopoverPresenter.h"
#include "Platform/DesktopBus.h"
#include "Platform/StatusItem.h"

#include "DevelopmentDaemon.h"
#include "LaunchLeftovers.h"
#include "RealApplication.h"
#include "SessionBusListener.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A second start of the application on the same session bus and against the same daemon:
// it asks the copy that runs to show its popover and ends with status 0.
class SecondStartTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listener.isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(daemon.start({"--registered"}));
    }
    void TearDown() override {
        for (const auto& process : processes) {
            process->terminate();
            if (!process->waitForFinished(10'000)) process->kill();
            process->waitForFinished(10'000);
        }
    }

    // The real application, with this test's bus, daemon, folders and configuration.
    QProcess& startApplication(
        const QStringList& arguments = {},
        const QString& busAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        startRealApplication(*process, arguments, environment);
        processes.push_back(std::move(process));
        return *processes.back();
    }

    // Waits, serving this program's own main queue, until `process` has ended.
    static bool ended(QProcess& process) {
        return processEventsUntil([&] { return process.state() == QProcess::NotRunning; },
                                  std::chrono::seconds(20));
    }

    // The last case claims the name and launches in this process.
    LogSinksRemovedAtEnd logSinks;
    BusNameGivenBackAtEnd busName;
    DevelopmentDaemon daemon;
    SessionBusListener listener{AppDelegate::bundleIdentifier()};
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(SecondStartTest, TheRealApplicationStartedTwiceRunsOnce) {
    QProcess& first = startApplication({"--report-first-popover"});
    ASSERT_TRUE(showsItsPopover(first));
    ASSERT_TRUE(listener.isNameOwned(AppDelegate::bundleIdentifier()));

    QProcess& second = startApplication();
    ASSERT_TRUE(ended(second)) << "the second copy keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("it shows its popover"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Without a session bus there is no telling whether another copy runs: it starts as ever.
TEST_F(SecondStartTest, WithoutASessionBusTheApplicationRuns) {
    QProcess& alone =
        startApplication({"--report-first-popover"}, "unix:path=/nonexistent/bus_socket");
    EXPECT_TRUE(showsItsPopover(alone));
    EXPECT_EQ(alone.state(), QProcess::Running);
}

// The copy that runs (here, this program) shows its popover again when a second start asks.
TEST_F(SecondStartTest, ASecondStartBringsThePopoverOfTheRunningCopyBack) {
    StatusItem statusItem;
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    std::optional<DesktopBus::NameClaim> claim;
    AppDelegate::claimBusName([&](DesktopBus::NameClaim result) { claim = result; });
    ASSERT_TRUE(processEventsUntil([&] { return claim.has_value(); }))
        << "the claim never answered";
    ASSERT_EQ(*claim, DesktopBus::NameClaim::ours);
    delegate->applicationDidFinishLaunching();
    Popover& popover = delegate->popoverPresenter()->popover();
    ASSERT_TRUE(processEventsUntil([&] { return popover.isShown(); }))
        << "no popover after the status";
    delegate->popoverPresenter()->close();
    ASSERT_TRUE(processEventsUntil([&] { return !popover.isShown(); })) << "the popover stays open";

    QProcess& second = startApplication();
    ASSERT_TRUE(ended(second)) << "the second copy keeps running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(processEventsUntil([&] { return popover.isShown(); }))
        << "the running copy did not show its popover";
}

}  // namespace
