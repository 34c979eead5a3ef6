// The desktop switches between light and dark while the application runs: a stand-in for
// the desktop portal's settings on the test's private session bus announces the change,
// and what is on screen follows.
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "Onboarding/OnboardingManager.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"
#include "Settings/SettingsManager.h"

#include "DevelopmentDaemon.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// The portal's names, written out here rather than taken from the application, so that a
// misspelt name there fails this test.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's settings object on a connection of its own: answers Read for the colour
// scheme and sends SettingChanged when the scheme changes (1 dark, 2 light).
class StandInPortal final : public QDBusVirtualObject {
  public:
    explicit StandInPortal(uint scheme)
        : bus_(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"))),
          scheme_(scheme) {}
    ~StandInPortal() override {
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    bool start() {
        return bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
    }

    void setScheme(uint scheme) {
        scheme_ = scheme;
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << kGroup << kKey << QVariant::fromValue(QDBusVariant(scheme));
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    int reads = 0;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface || message.member() != QStringLiteral("Read"))
            return false;
        ++reads;
        const QVariantList arguments = message.arguments();
        if (arguments.value(0).toString() == kGroup && arguments.value(1).toString() == kKey)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(scheme_))));
        else
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), message.member()));
        return true;
    }

  private:
    QDBusConnection bus_;
    uint scheme_;
};

bool looksDark(const QWidget& widget) {
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

TEST(ThemeChangeTest, APopoverAndTheSettingsWindowFollowTheDesktopsScheme) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    StandInPortal portal(2);
    ASSERT_TRUE(portal.start());
    // The desktop decides, not the environment.
    const ScopedEnvironment unpinned{{{SystemAppearance::kOverrideVariable, std::nullopt}}};

    DevelopmentDaemon daemon;
    ASSERT_TRUE(daemon.start({"--registered"}));
    auto bridge = LoxoIPC::create();
    ASSERT_TRUE(bridge->setup());

    // The application asks for the scheme as it starts; a change only counts after that.
    AppearanceManager::shared();
    ASSERT_TRUE(processEventsUntil([&] { return portal.reads > 0; }))
        << "the application did not ask the portal for the colour scheme";
    EXPECT_FALSE(AppearanceManager::isDarkMode());
    StatusItem statusItem;
    auto onboarding = OnboardingManager::create();
    onboarding->presentOnboarding([](LogResult) {});
    Popover& popover = onboarding->popoverPresenter()->popover();
    ASSERT_TRUE(popover.isShown());
    SettingsManager::openSettings(SettingsTab::general, bridge);
    QWidget* settings = SettingsManager::settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(looksDark(popover));
    EXPECT_FALSE(looksDark(*settings));

    portal.setScheme(1);
    EXPECT_TRUE(processEventsUntil([&] { return looksDark(popover) && looksDark(*settings); }))
        << "the switch to dark was not followed (popover " << looksDark(popover)
        << ", settings window " << looksDark(*settings) << ")";

    portal.setScheme(2);
    EXPECT_TRUE(processEventsUntil([&] { return !looksDark(popover) && !looksDark(*settings); }))
        << "the switch back to light was not followed (popover " << looksDark(popover)
        << ", settings window " << looksDark(*settings) << ")";

    settings->close();
    EXPECT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
}

}  // namespace
