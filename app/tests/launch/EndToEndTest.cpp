#include "AppDelegate.h"

#include "Common/Controls/ToggleSwitch.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainContextualMenu.h"
#include "MainView/MainView.h"
#include "MainView/MainViewModel.h"
#include "Onboarding/OnboardingManager.h"
#include "Platform/Dispatch.h"
#include "Platform/StatusItem.h"

#include "DevelopmentDaemon.h"
#include "LaunchLeftovers.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The whole application in this process against the development daemon on a private socket,
// from a device without registration.
class EndToEndTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start({"--unregistered"}));
        delegate = AppDelegate::create();
        delegate->applicationDidFinishLaunching();
        settle();
    }

    // Waits until the application has answered every status the daemon pushed so far: the
    // daemon answers a request after the pushes before it, and the answer's block reaches
    // the main queue after the updates those pushes queued.
    static void settle() {
        auto done = std::make_shared<bool>(false);
        LoxoIPC::shared()->getAccountDevices([done](std::vector<LoxoDevice>) {
            DispatchQueue::main().async([done] { *done = true; });
        });
        ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    }

    static std::vector<Popover*> visibleOnboardings() {
        std::vector<Popover*> shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "onboardingPopover" && window->isVisible())
                shown.push_back(qobject_cast<Popover*>(window));
        return shown;
    }
    Popover& mainPopover() const { return delegate->popoverPresenter()->popover(); }
    // Clicks the named button of the one onboarding shown, then waits until its page
    // has been replaced or the onboarding has closed.
    // With `accessible`, as a screen reader does: through the button's accessible action.
    void clickOnboarding(const char* name, bool accessible = false) {
        const auto shown = visibleOnboardings();
        ASSERT_EQ(shown.size(), 1u);
        auto* button = shown[0]->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name;
        QPointer<QAbstractButton> clicked = button;
        if (accessible) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(face && face->actionInterface()) << name;
            const QString press = QAccessibleActionInterface::pressAction();
            ASSERT_TRUE(face->actionInterface()->actionNames().contains(press)) << name;
            face->actionInterface()->doAction(press);
        } else {
            button->click();
        }
        ASSERT_TRUE(processEventsUntil([&] { return clicked.isNull() || !shown[0]->isVisible(); }))
            << name;
    }
    MainView* mainView() const { return mainPopover().findChild<MainView*>("mainView"); }
    QString statusTitle() const {
        return mainView() ? mainView()->statusTextField()->accessibleName() : QString();
    }
    // Waits until the popover's status title is the text of `key`.
    bool showsStatus(const char* key) {
        const QString wanted = localizedString(key).toUpper();
        return processEventsUntil([&] { return statusTitle() == wanted; });
    }
    // Chooses a menu item while the settings button's menu is open.
    void chooseFromMenu(const std::function<QAction*(MainContextualMenu&)>& item) {
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<MainContextualMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            item(*menu)->trigger();
            menu->close();
            chosen = true;
        });
        mainView()->settingsButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return chosen; }));
    }
    static std::optional<OperationMode> cachedMode() {
        const auto settings = LoxoIPC::shared()->appSettings();
        return settings ? std::optional(settings->operation_mode) : std::nullopt;
    }

    LogSinksRemovedAtEnd logSinks;
    DevelopmentDaemon daemon;
    StatusItem statusItem;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(EndToEndTest, FromTheOnboardingToProtectionAndBack) {
    ASSERT_TRUE(processEventsUntil([] { return visibleOnboardings().size() == 1; }));
    EXPECT_FALSE(mainPopover().isShown());

    clickOnboarding("continueButton");
    clickOnboarding("backButton");
    clickOnboarding("continueButton");
    clickOnboarding("acceptButton");

    // Registered: the popover opens, disconnected, and no onboarding is left.
    ASSERT_TRUE(showsStatus("status-disconnected")) << statusTitle().toStdString();
    EXPECT_TRUE(mainPopover().isShown());
    EXPECT_TRUE(visibleOnboardings().empty());
    EXPECT_FALSE(delegate->onboardingManager());
    EXPECT_EQ(statusItemImageName(LoxoIPC::shared()->daemonStatus()), "tessaly-off-icon");

    mainView()->mainSwitch()->click();
    ASSERT_TRUE(showsStatus("status-connected")) << statusTitle().toStdString();
    EXPECT_EQ(statusItemImageName(LoxoIPC::shared()->daemonStatus()), "tessaly-on-icon");

    chooseFromMenu([](MainContextualMenu& menu) { return menu.tessalyWithLoxoItem(); });
    ASSERT_TRUE(processEventsUntil([] { return cachedMode() == OPERATION_MODE_LOXO; }));
    chooseFromMenu([](MainContextualMenu& menu) { return menu.tessalyItem(); });
    ASSERT_TRUE(processEventsUntil([] { return cachedMode() == OPERATION_MODE_DNS_OVER_HTTPS; }));

    daemon.stop();
    ASSERT_TRUE(showsStatus("status-ipc-error")) << statusTitle().toStdString();

    // Quitting from the menu ends the event loop, and with it the program.
    QTimer::singleShot(0, [&] {
        chooseFromMenu(
            [](MainContextualMenu& menu) { return menu.findChild<QAction*>("quitItem"); });
    });
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(EndToEndTest, AScreenReaderRegistersThroughTheOnboardingsButtons) {
    ASSERT_TRUE(processEventsUntil([] { return visibleOnboardings().size() == 1; }));
    clickOnboarding("continueButton", true);
    clickOnboarding("backButton", true);
    clickOnboarding("continueButton", true);
    clickOnboarding("acceptButton", true);
    // The daemon registered the device: the popover shows its state.
    ASSERT_TRUE(showsStatus("status-disconnected")) << statusTitle().toStdString();
    EXPECT_NE(LoxoIPC::shared()->daemonStatus(), DAEMON_STATUS_REGISTRATION_MISSING);
}

TEST_F(EndToEndTest, ARepeatedRegistrationMissingLeavesOneWorkingOnboarding) {
    ASSERT_TRUE(processEventsUntil([] { return visibleOnboardings().size() == 1; }));
    QPointer<Popover> first = visibleOnboardings()[0];
    delegate->serviceManagerDidUpdate();
    ASSERT_EQ(visibleOnboardings().size(), 1u);
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the first onboarding went";

    clickOnboarding("continueButton");
    clickOnboarding("acceptButton");
    ASSERT_TRUE(showsStatus("status-disconnected")) << statusTitle().toStdString();
    EXPECT_TRUE(visibleOnboardings().empty());
}

TEST_F(EndToEndTest, ATrayClickBringsBackAClosedOnboardingOnItsPage) {
    ASSERT_TRUE(processEventsUntil([] { return visibleOnboardings().size() == 1; }));
    clickOnboarding("continueButton");
    QPointer<Popover> onboarding = visibleOnboardings()[0];
    ASSERT_TRUE(onboarding->findChild<QWidget*>("privacyView"));
    onboarding->close();  // as the window manager does on Alt+F4
    ASSERT_TRUE(visibleOnboardings().empty());

    emit statusItem.activated();
    ASSERT_EQ(visibleOnboardings().size(), 1u);
    EXPECT_EQ(visibleOnboardings()[0], onboarding.data()) << "the same onboarding";
    EXPECT_TRUE(onboarding->findChild<QWidget*>("privacyView")) << "on the page it was on";
    EXPECT_FALSE(mainPopover().isShown());

    // Still a working onboarding.
    clickOnboarding("acceptButton");
    ASSERT_TRUE(showsStatus("status-disconnected")) << statusTitle().toStdString();
}

TEST_F(EndToEndTest, ARegistrationMadeElsewhereEndsTheOnboarding) {
    ASSERT_TRUE(processEventsUntil([] { return visibleOnboardings().size() == 1; }));
    LoxoIPC::shared()->createNewRegistration({});
    ASSERT_TRUE(showsStatus("status-disconnected")) << statusTitle().toStdString();
    EXPECT_TRUE(visibleOnboardings().empty());
    EXPECT_FALSE(delegate->onboardingManager());
}

}  // namespace
