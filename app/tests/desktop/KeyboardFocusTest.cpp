// The application beside a window the user types in, on a real X server: a daemon update
// shows the popover without taking the keyboard; the user's click activates it, and a click
// elsewhere closes it.

#include "AppDelegate.h"

#include "Common/Controls/ToggleSwitch.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainView.h"
#include "Platform/StatusItem.h"

#include "DevelopmentDaemon.h"
#include "FakePointer.h"
#include "XServer.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The icon as a tray that embeds it shows it: a small window of the application's own that
// never takes the keyboard, whose click the tray icon reports on the press itself.
class EmbeddedIcon : public QWidget {
  public:
    explicit EmbeddedIcon(StatusItem& item)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
          item_(item) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(22, 22);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override { emit item_.activated(); }

  private:
    StatusItem& item_;
};

class KeyboardFocusTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!xServerRuns()) GTEST_SKIP() << whyNoXServer().toStdString();
        ASSERT_TRUE(daemon.start({"--registered"}));
    }
    void TearDown() override {
        if (delegate) delegate->popoverPresenter()->close();
    }

    // Launches the application beside the typing window; a daemon update shows the popover.
    Popover& launchUntilAnUpdateShowsThePopover() {
        delegate = AppDelegate::create();
        delegate->applicationDidFinishLaunching();
        Popover& popover = delegate->popoverPresenter()->popover();
        EXPECT_TRUE(processEventsUntil([&] { return popover.isShown(); }))
            << "no update showed the popover";
        return popover;
    }

    // The window the user types in: shown, active, the text field focused.
    void typeInAnotherWindow() {
        editor.setObjectName("description");
        editor.resize(400, 200);
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        ASSERT_TRUE(processEventsUntil([&] {
            return QApplication::activeWindow() == &editor &&
                   QApplication::focusWidget() == &editor;
        })) << "the typing window never got the keyboard";
        QTest::keyClicks(QApplication::focusWidget(), "typed");
    }

    // Every request the application sent before this call, and the window system's answers
    // to it, have been handled.
    static void settle() {
        QGuiApplication::sync();
        QApplication::processEvents();
    }

    DevelopmentDaemon daemon;
    QPlainTextEdit editor;
    StatusItem statusItem;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(KeyboardFocusTest, ADaemonUpdateLeavesTheKeyboardAndAClickTakesIt) {
    ASSERT_NO_FATAL_FAILURE(typeInAnotherWindow());
    Popover& popover = launchUntilAnUpdateShowsThePopover();
    ASSERT_TRUE(popover.isShown());
    const auto always_on = [] {
        const auto settings = LoxoIPC::shared()->appSettings();
        return settings && settings->always_on;
    };
    ASSERT_FALSE(always_on());

    // A further push while the popover is shown, then the user types on, Space included.
    LoxoIPC::shared()->connectTunnel();
    ASSERT_TRUE(processEventsUntil(
        [&] { return LoxoIPC::shared()->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), &editor) << "the popover took the window";
    ASSERT_EQ(QApplication::focusWidget(), &editor) << "the popover took the keyboard";
    QTest::keyClicks(QApplication::focusWidget(), " on");
    EXPECT_EQ(editor.toPlainText(), "typed on");
    EXPECT_TRUE(always_on()) << "a key reached the switch";

    // The user's click on the icon: the popover takes the keyboard, on its switch.
    emit statusItem.activated();
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &popover; }));
    auto* view = popover.findChild<MainView*>("mainView");
    ASSERT_TRUE(view);
    EXPECT_EQ(QApplication::focusWidget(), view->mainSwitch());
}

TEST_F(KeyboardFocusTest, AClickElsewhereClosesThePopoverAnUpdateShowed) {
    ASSERT_NO_FATAL_FAILURE(typeInAnotherWindow());
    Popover& popover = launchUntilAnUpdateShowsThePopover();
    ASSERT_TRUE(popover.isShown());
    ASSERT_NE(QApplication::activeWindow(), &popover);

    // A click in the window the user works in closes it, as any click elsewhere does, and
    // the keyboard stays where it was.
    clickAt(editor.mapToGlobal(editor.rect().center()));
    EXPECT_TRUE(processEventsUntil([&] { return !popover.isShown(); }))
        << "the popover stays over the user's window after a click elsewhere";
    EXPECT_EQ(QApplication::focusWidget(), &editor);

    // The next update shows it again; a click on its own empty space below the texts
    // leaves it open.
    LoxoIPC::shared()->connectTunnel();
    ASSERT_TRUE(processEventsUntil([&] { return popover.isShown(); }))
        << "the next update did not show the popover";
    clickAt(popover.mapToGlobal(QPoint(popover.width() / 2, popover.height() - 12)));
    settle();
    EXPECT_TRUE(popover.isShown()) << "a click on the popover closed it";
}

// Where the icon is and how its click reaches the application.
enum class Tray {
    // The tray embeds the icon as a window of the application's own; the click's press
    // reaches the popover before the icon reports the click.
    embedding,
    // The tray draws the icon itself and reports the click over the session bus, which may
    // come before the press reaches the popover.
    overTheBus,
};

class ClickOnTheIcon : public KeyboardFocusTest, public testing::WithParamInterface<Tray> {};

TEST_P(ClickOnTheIcon, BringsThePopoverAnUpdateShowedToTheKeyboard) {
    // The icon stands away from the popover: its press is a click outside it. A tray that
    // draws the icon itself takes the press in a window of its own.
    EmbeddedIcon icon(statusItem);
    icon.move(900, 700);
    if (GetParam() == Tray::embedding) icon.show();
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInAnotherWindow());
    Popover& popover = launchUntilAnUpdateShowsThePopover();
    ASSERT_TRUE(popover.isShown());
    ASSERT_FALSE(popover.geometry().intersects(icon.geometry()));

    clickAt(icon.geometry().center());
    if (GetParam() == Tray::overTheBus) emit statusItem.activated();
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &popover; }))
        << "the click on the icon did not bring the popover to the keyboard";
    settle();
    EXPECT_TRUE(popover.isShown()) << "the press on the icon closed the popover it brings";
    EXPECT_EQ(QApplication::activeWindow(), &popover);
}

INSTANTIATE_TEST_SUITE_P(Trays, ClickOnTheIcon, testing::Values(Tray::embedding, Tray::overTheBus),
                         [](const testing::TestParamInfo<Tray>& info) {
                             return info.param == Tray::embedding ? "Embedding" : "OverTheBus";
                         });

}  // namespace
