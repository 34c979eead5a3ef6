// The popover's main view, its menu and the status item, with the real bridge and the
// development daemon, hosted in the popover as the application hosts them.
#include "ApplicationWindows.h"
#include "Common/Controls/ToggleSwitch.h"
#include "Common/Logging/Log.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverPresenter.h"
#include "Common/UI/StyleColors.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainButtonManager.h"
#include "MainView/MainContextualMenu.h"
#include "MainView/MainViewController.h"
#include "MainView/MainViewModel.h"
#include "Platform/Images.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"
#include "Settings/SettingsManager.h"
#include "TestConfiguration.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Hosts the main view inside the popover the way the application does, using the bridge, manager,
// delegate, controller and presenter it reaches through MainPopoverParts. Each test owns its own
// development daemon and log recorder.
class MainViewTest : public testing::Test, protected MainPopoverParts {
  protected:
    // Sends all logging to the recorder, so that modeRequests can count the mode requests the
    // application makes during the test.
    void SetUp() override { Log::setLoggers({log}); }
    // The loggers are cleared before the recorder goes away with the fixture. The appearance
    // override is put back to light because some tests switch it to dark, and an environment
    // variable outlives the test.
    void TearDown() override {
        Log::setLoggers({});
        qputenv(SystemAppearance::kOverrideVariable, "light");
    }

    // Starts the daemon, connects the bridge and shows the popover with the main view.
    void start(std::vector<std::string> options = {"--registered"}) {
        // The order matters: the daemon must be running before setup connects the bridge, and the
        // delegate must be set before setup so that it hears the first status. The tests wait for
        // DISCONNECTED because a daemon started with "--registered" comes up unprotected.
        ASSERT_TRUE(daemon.start(std::move(options)));
        manager->setDelegate(delegate);
        ASSERT_TRUE(manager->setup());
        ASSERT_TRUE(processEventsUntil(
            [&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
        // The content controller is set before the popover is shown, so the popover takes its size
        // from the main view. mainView only answers once that view has been loaded.
        presenter->setContentViewController(controller);
        presenter->popover().showRelativeTo(QRect(300, 10, 10, 10));
        view = controller->mainView();
        ASSERT_TRUE(view);
    }

    // Looks the child up by object name within the main view. A missing child adds a non-fatal
    // failure that names it and returns null, which the callers then dereference directly.
    template <class T = QWidget>
    T* control(const char* objectName) const {
        T* found = view->findChild<T*>(QLatin1String(objectName));
        EXPECT_TRUE(found) << objectName;
        return found;
    }

    // The status text is read through its accessible name. The tests compare it with the
    // upper-cased localized strings.
    QString statusTitle() const { return control<QLabel>("statusTextField")->accessibleName(); }

    // Runs `inMenu` with the popover menu once it is open, then lets the menu close.
    void withMenuOpen(const std::function<void(MainContextualMenu&)>& inMenu) {
        // The watcher has to exist before the click, because the click only returns once the menu
        // has closed again. ran() then tells whether the callback saw the menu at all.
        const WhenAMenuOpens<MainContextualMenu> menu(inMenu);
        control<QPushButton>("settingsButton")->click();  // returns when the menu has closed
        EXPECT_TRUE(menu.ran());
    }

    // Holds the recorder's mutex while it scans the entries. The count is compared with a
    // baseline, so only its growth matters.
    int modeRequests() {
        std::lock_guard lock(log->mutex);
        return int(std::count_if(log->entries.begin(), log->entries.end(), [](const auto& e) {
            return e.message.startsWith("Setting operation mode to");
        }));
    }

    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    DevelopmentDaemon daemon;
    MainView* view = nullptr;
};

TEST_F(MainViewTest, TheSwitchConnectsAndDisconnectsAndTheViewFollows) {
    start();
    // In the disconnected state the status reads the upper-cased disconnected text, the switch is
    // off and the switch is tinted red.
    EXPECT_EQ(statusTitle(), localizedString("status-disconnected").toUpper());
    EXPECT_EQ(control<QLabel>("infoTextField")->accessibleName(),
              localizedString("your-internet-is-not-private"));
    auto* toggle = control<ToggleSwitch>("mainSwitch");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->tintColor(), StyleColors::red());
    // The account type is asked for in the tunnel modes, and may come later.
    EXPECT_TRUE(processEventsUntil([&] { return view->logoImageName() == "loxo-logo"; }));

    // A real mouse click asks the daemon to connect. The wait needs both the title and the switch
    // to change, because they are updated separately.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        return statusTitle() == localizedString("status-connected").toUpper() &&
               toggle->isChecked();
    }));

    // From the keyboard: the switch takes the focus and Space flips it.
    presenter->popover().activateWindow();
    // The popover window is activated first, so the focus set here really receives the key press.
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] {
        return statusTitle() == localizedString("status-disconnected").toUpper() &&
               !toggle->isChecked();
    }));

    // The daemon going away shows the error state.
    daemon.stop();
    // Once the daemon has stopped, the bridge can no longer reach it, and the view switches to the
    // IPC error text.
    EXPECT_TRUE(processEventsUntil(
        [&] { return statusTitle() == localizedString("status-ipc-error").toUpper(); }));
}

// What a screen reader does: the control's offered action, through Qt's accessibility
// interface.
void doAccessibleAction(QWidget* control, const QString& action) {
    // A fatal assertion here only leaves this helper: the test goes on, and its own waits then
    // fail.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(accessible && accessible->actionInterface()) << control->objectName().toStdString();
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action))
        << control->objectName().toStdString() << " offers no " << action.toStdString();
    accessible->actionInterface()->doAction(action);
}

TEST_F(MainViewTest, AssistiveTechnologiesSwitchProtectionAndPressTheButtons) {
    start();
    auto* toggle = control<ToggleSwitch>("mainSwitch");
    doAccessibleAction(toggle, QAccessibleActionInterface::toggleAction());
    // The bridge status is checked first, to show that the request reached the daemon, and only
    // then the view's follow-up.
    ASSERT_TRUE(processEventsUntil([&] {
        return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED;
    })) << "the daemon was asked to connect";
    EXPECT_TRUE(processEventsUntil([&] {
        return toggle->isChecked() &&
               statusTitle() == localizedString("status-connected").toUpper();
    }));
    doAccessibleAction(toggle, QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(processEventsUntil([&] {
        return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED;
    })) << "the daemon was asked to disconnect";
    EXPECT_TRUE(processEventsUntil([&] { return !toggle->isChecked(); }));

    // The settings button opens the menu, the bug button the feedback form.
    const WhenAMenuOpens<MainContextualMenu> menu([](MainContextualMenu&) {});
    // Unlike withMenuOpen, the accessible press is not waited on, so menu.ran() is polled instead.
    doAccessibleAction(control("settingsButton"), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(processEventsUntil([&] { return menu.ran(); })) << "no menu";

    // The settings window's diagnostics stay on this machine.
    const TestConfiguration configuration({{ConfigurationKeys::traceHost, "127.0.0.1:9"},
                                           {ConfigurationKeys::digTool, "/nonexistent/dig"},
                                           {ConfigurationKeys::helpDeskHost, "127.0.0.1:9"}});
    // The TestConfiguration above lives until the end of the test, so the diagnostics that the
    // feedback form may start point at a local port and a dig tool that does not exist.
    doAccessibleAction(control("bugButton"), QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(processEventsUntil([] { return SettingsManager::settingsWindow() != nullptr; }))
        << "no settings window";
    auto* tabs = SettingsManager::settingsWindow()->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), localizedString("preferences-feedback"));
    // The settings window is closed, and the test waits for it to be gone, so that no later test
    // finds a settings window still open.
    SettingsManager::settingsWindow()->close();
    EXPECT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
}

TEST_F(MainViewTest, LaysOutTheControlsWithTheirMetricsAndNames) {
    start();
    // Worked layout: the settings button's right edge sits 12 from the 275-wide view, at 263, so
    // it starts at 239. The bug button then ends at 239 - 8 = 231 and sits one pixel higher. The
    // logo lies at least 48 + 36 = 84 down.
    EXPECT_EQ(view->size(), QSize(275, 315));
    auto* bar = control("topBar");
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 275, 48));
    auto* settings = control<QPushButton>("settingsButton");
    auto* bug = control<QPushButton>("bugButton");
    EXPECT_EQ(settings->size(), QSize(24, 24));
    EXPECT_EQ(settings->geometry().right() + 1, 275 - 12);
    EXPECT_EQ(bug->geometry().right() + 1, settings->x() - 8);
    EXPECT_EQ(bug->y(), settings->y() - 1);
    EXPECT_EQ(settings->accessibleName(), "Settings");
    EXPECT_EQ(bug->accessibleName(), "Report a problem");
    EXPECT_EQ(control("mainSwitch")->size(), QSize(77, 48));
    EXPECT_EQ(control("mainSwitch")->accessibleName(), "Protection");
    EXPECT_EQ(control("logoImageView")->height(), 32);
    EXPECT_GE(control("logoImageView")->mapTo(view, QPoint()).y(), 48 + 36);
    EXPECT_TRUE(
        processEventsUntil([&] { return !control<QLabel>("logoImageView")->pixmap().isNull(); }));
    EXPECT_TRUE(control("centerButton")->isVisible());

    // The greys of the theme, body and top bar.
    const QImage light = view->grab().toImage();
    // (2, 300) samples the body and (100, 2) samples the 48-high top bar. Light mode gives greys
    // of 236 and 229, dark mode 56 and 48.
    EXPECT_EQ(light.pixelColor(2, 300), QColor(236, 236, 236));
    EXPECT_EQ(light.pixelColor(100, 2), QColor(229, 229, 229));
    qputenv(SystemAppearance::kOverrideVariable, "dark");
    // Changing the variable alone does nothing: themeChanged makes the view read the appearance
    // again, and grab then repaints it.
    AppearanceManager::shared().themeChanged();
    const QImage dark = view->grab().toImage();
    EXPECT_EQ(dark.pixelColor(2, 300), QColor(56, 56, 56));
    EXPECT_EQ(dark.pixelColor(100, 2), QColor(48, 48, 48));
}

TEST_F(MainViewTest, TheMenuSwitchesToTheResolverAndBack) {
    start();
    withMenuOpen([&](MainContextualMenu& menu) {
        EXPECT_FALSE(menu.tessalyItem()->isChecked());
        EXPECT_TRUE(menu.tessalyWithLoxoItem()->isChecked());
        QStringList names;
        for (QAction* item : menu.actions())
            if (!item->isSeparator()) names << item->objectName();
        // The expected names are in menu order. The check skips separators, which is why there are
        // six names here but nine actions.
        EXPECT_EQ(names, QStringList({"tessalyItem", "tessalyWithLoxoItem", "preferencesItem",
                                      "sendFeedbackItem", "aboutItem", "quitItem"}));
        EXPECT_EQ(menu.actions().size(), 9) << "two separators after the modes, one before quit";
        menu.tessalyItem()->trigger();
    });
    // The controller keeps the menu after it closes. The checks after update go through this same
    // object.
    ASSERT_TRUE(controller->mainMenu()) << "kept after closing";
    ASSERT_TRUE(processEventsUntil([&] {
        return bridge->appSettings() &&
               bridge->appSettings()->operation_mode == OPERATION_MODE_DNS_OVER_HTTPS;
    }));
    // update reloads the view from the confirmed settings: DNS over HTTPS turns the switch blue,
    // shows the tessaly logo and moves the menu's check mark.
    controller->update();
    EXPECT_EQ(control<ToggleSwitch>("mainSwitch")->tintColor(), StyleColors::blue());
    EXPECT_EQ(view->logoImageName(), "tessaly-logo");
    EXPECT_TRUE(controller->mainMenu()->tessalyItem()->isChecked()) << "reloaded by update";

    withMenuOpen([&](MainContextualMenu& menu) { menu.tessalyWithLoxoItem()->trigger(); });
    EXPECT_TRUE(processEventsUntil(
        [&] { return bridge->appSettings()->operation_mode == OPERATION_MODE_LOXO; }));
}

// The daemon pushes no state when the mode changes while unprotected: the popover follows
// the application's own choice once the daemon has confirmed it.
TEST_F(MainViewTest, AModeChosenInTheMenuShowsAtOnce) {
    // In this test no update is called, so any change can only come from the controller following
    // the confirmed mode by itself.
    start();
    ASSERT_EQ(view->logoImageName(), "loxo-logo");
    withMenuOpen([&](MainContextualMenu& menu) { menu.tessalyItem()->trigger(); });
    EXPECT_TRUE(processEventsUntil([&] { return view->logoImageName() == "tessaly-logo"; }));
    EXPECT_EQ(control<ToggleSwitch>("mainSwitch")->tintColor(), StyleColors::blue());

    withMenuOpen([&](MainContextualMenu& menu) { menu.tessalyWithLoxoItem()->trigger(); });
    EXPECT_TRUE(processEventsUntil([&] { return view->logoImageName() == "loxo-logo"; }));
    EXPECT_EQ(control<ToggleSwitch>("mainSwitch")->tintColor(), StyleColors::red());
}

TEST_F(MainViewTest, TunnelChoiceSendsModeTwoEvenFromModeThreeAndAgainWhenChecked) {
    start();
    std::atomic<bool> set = false;
    // Sets mode three straight through the bridge, so that the menu starts from a tunnel mode
    // other than the one its tunnel item sends. The baseline is taken only after the reply.
    bridge->setOperationMode(OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS, [&](bool ok) { set = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return set.load(); }));
    const int before = modeRequests();

    // The menu is built directly on the manager and never shown; its items are triggered in code.
    MainContextualMenu menu(manager);
    // Mode three counts as a tunnel mode, so the tunnel item already shows as checked. Triggering
    // it must still send mode two.
    EXPECT_TRUE(menu.tessalyWithLoxoItem()->isChecked());
    menu.tessalyWithLoxoItem()->trigger();
    ASSERT_TRUE(processEventsUntil(
        [&] { return bridge->appSettings()->operation_mode == OPERATION_MODE_LOXO; }));
    menu.tessalyWithLoxoItem()->trigger();
    // The second trigger hits an item that is already checked and still sends a request, so the
    // count rises by exactly two.
    EXPECT_TRUE(processEventsUntil([&] { return modeRequests() == before + 2; }));
    EXPECT_TRUE(menu.tessalyWithLoxoItem()->isChecked());
    EXPECT_FALSE(menu.tessalyItem()->isChecked());
}

TEST_F(MainViewTest, StatusItemShowsTheStateInThePanelsTextColour) {
    // The status item is checked without any popover or view; only the daemon and the bridge are
    // needed.
    ASSERT_TRUE(daemon.start({"--registered"}));
    ASSERT_TRUE(manager->setup());
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    StatusItem item;
    MainButtonManager button(item, bridge);
    // Both sides are rendered at 16×16. expected tints the same template image through
    // templateImage, so the comparison is pixel for pixel.
    const auto shown = [&] { return item.image().pixmap(QSize(16, 16)).toImage(); };
    const auto expected = [](const char* name, QColor ink) {
        return templateImage(imageNamed(name), ink, QSize(16, 16)).pixmap(QSize(16, 16)).toImage();
    };

    button.update();
    EXPECT_EQ(shown(), expected("tessaly-off-icon", Qt::black));
    // Dark look: the same image in white, without another update.
    qputenv(SystemAppearance::kOverrideVariable, "dark");
    // The icon is re-tinted to white by the theme change alone, with no second call to update.
    AppearanceManager::shared().themeChanged();
    EXPECT_EQ(shown(), expected("tessaly-off-icon", Qt::white));

    daemon.stop();
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_IPC_ERROR; }));
    // In the IPC error state the button still shows the off image, in the current white ink.
    button.update();
    EXPECT_EQ(shown(), expected("tessaly-off-icon", Qt::white))
        << "without a daemon nothing protects: the off image";
}

}  // namespace
