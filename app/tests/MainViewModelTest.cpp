// The popover's view model and menu choices as tables of daemon state in, keys, colours
// and images out; then against the development daemon.
#include "Common/Logging/Log.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Localization.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainMenuModel.h"
#include "MainView/MainViewModel.h"
#include "TestSupport.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Short aliases keep the table rows on one line each.
constexpr OperationMode kHttps = OPERATION_MODE_DNS_OVER_HTTPS;
constexpr OperationMode kTls = OPERATION_MODE_DNS_OVER_TLS;
constexpr OperationMode kLoxo = OPERATION_MODE_LOXO;
constexpr OperationMode kLoxoHttps = OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS;
constexpr OperationMode kLoxoTls = OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS;
// A value outside the defined modes, used to exercise every fallback.
constexpr OperationMode kUnknownMode = 9;

// A null manager is enough here, since only update notification is exercised.
TEST(ViewModelUpdates, EveryConnectedViewHearsAnUpdateUntilItGoes) {
    MainViewModel model(nullptr);
    QObject first;
    auto second = std::make_unique<QObject>();
    int firstUpdates = 0;
    int secondUpdates = 0;
    // Each connection is tied to its receiver object, so it ends when that receiver is destroyed.
    QObject::connect(&model, &ViewModel::onUpdate, &first, [&] { ++firstUpdates; });
    QObject::connect(&model, &ViewModel::onUpdate, second.get(), [&] { ++secondUpdates; });

    model.notifyUpdate();
    EXPECT_EQ(firstUpdates, 1);  // a second view does not push the first one out
    EXPECT_EQ(secondUpdates, 1);

    // Destroying the second receiver disconnects it; the first keeps counting.
    second.reset();
    model.notifyUpdate();
    EXPECT_EQ(firstUpdates, 2);
    EXPECT_EQ(secondUpdates, 1);
}

TEST(MainViewModelTable, StatusTitleKeyAndColourByStatusAndMode) {
    struct Case {
        DaemonStatus status;
        OperationMode mode;
        const char* key;
        StatusColor color;
    };
    // Colour depends on mode only for Connected and Reconnecting: tunnel modes give red, resolver
    // modes and the unknown mode 9 give blue; other statuses use the text colour. Status 42 falls
    // back to the waiting key.
    const Case cases[] = {
        {DAEMON_STATUS_IPC_ERROR, kLoxo, "status-ipc-error", StatusColor::text},
        {DAEMON_STATUS_CONNECTED, kHttps, "status-connected", StatusColor::blue},
        {DAEMON_STATUS_CONNECTED, kTls, "status-connected", StatusColor::blue},
        {DAEMON_STATUS_CONNECTED, kLoxoTls, "status-connected", StatusColor::red},
        {DAEMON_STATUS_CONNECTED, kUnknownMode, "status-connected", StatusColor::blue},
        {DAEMON_STATUS_DISCONNECTED, kLoxo, "status-disconnected", StatusColor::text},
        {DAEMON_STATUS_CONNECTING, kLoxo, "status-connecting", StatusColor::text},
        {DAEMON_STATUS_DISCONNECTING, kHttps, "status-disconnecting", StatusColor::text},
        {DAEMON_STATUS_RECONNECTING, kHttps, "status-reconnecting", StatusColor::blue},
        {DAEMON_STATUS_RECONNECTING, kLoxoHttps, "status-reconnecting", StatusColor::red},
        {DAEMON_STATUS_NO_NETWORK, kHttps, "status-no-netowrk", StatusColor::text},
        {DAEMON_STATUS_REGISTRATION_MISSING, kHttps, "status-registration-missing",
         StatusColor::text},
        {DAEMON_STATUS_REGISTRATION_IN_PROGRESS, kHttps, "status-registration-inprogress",
         StatusColor::text},
        {DAEMON_STATUS_DISABLED_FOR_WIFI, kLoxo, "status-waiting", StatusColor::text},
        {DAEMON_STATUS_DISABLED_FOR_ETHERNET, kHttps, "status-waiting", StatusColor::text},
        {DAEMON_STATUS_DISABLED_FOR_NETWORK, kHttps, "status-waiting", StatusColor::text},
        {42, kHttps, "status-waiting", StatusColor::text},
    };
    for (const Case& c : cases) {
        const StatusTitle title = MainViewModel::statusTitle(c.status, c.mode);
        EXPECT_EQ(title.key, c.key) << "status " << c.status << " mode " << c.mode;
        EXPECT_EQ(title.color, c.color) << "status " << c.status << " mode " << c.mode;
        // The title text is the localized key in upper case.
        EXPECT_EQ(title.text, localizedString(c.key).toUpper());
    }
}

TEST(MainViewModelTable, StatusTextKeyAndHighlightsByStatusAndMode) {
    using H = std::vector<std::pair<const char*, std::optional<StatusColor>>>;
    struct Case {
        DaemonStatus status;
        OperationMode mode;
        const char* key;
        H highlights;
    };
    // Statuses without a text have an empty key; the not-private highlight carries no colour
    // (nullopt), while the private ones take the mode's colour.
    const Case cases[] = {
        {DAEMON_STATUS_REGISTRATION_MISSING, kLoxo, "registration-not-found", {}},
        {DAEMON_STATUS_CONNECTED,
         kHttps,
         "your-dns-queries-are-private-and-faster",
         {{"private-highlight", StatusColor::blue}, {"faster-highlight", StatusColor::blue}}},
        {DAEMON_STATUS_CONNECTED,
         kUnknownMode,
         "your-dns-queries-are-private-and-faster",
         {{"private-highlight", StatusColor::blue}, {"faster-highlight", StatusColor::blue}}},
        {DAEMON_STATUS_CONNECTED,
         kLoxoHttps,
         "your-internet-is-now-private",
         {{"private-highlight", StatusColor::red}}},
        {DAEMON_STATUS_DISCONNECTED,
         kTls,
         "your-dns-queries-are-not-private",
         {{"not-private-highlight", std::nullopt}}},
        {DAEMON_STATUS_DISCONNECTED,
         kLoxo,
         "your-internet-is-not-private",
         {{"not-private-highlight", std::nullopt}}},
        {DAEMON_STATUS_CONNECTING, kHttps, "securing-your-connection", {}},
        {DAEMON_STATUS_RECONNECTING, kLoxo, "securing-your-connection", {}},
        {DAEMON_STATUS_NO_NETWORK, kHttps, "no-internet-connection-found", {}},
        {DAEMON_STATUS_DISABLED_FOR_WIFI, kHttps, "disabled-for-wifi", {}},
        {DAEMON_STATUS_DISABLED_FOR_ETHERNET, kHttps, "disabled-for-ethernet", {}},
        {DAEMON_STATUS_DISABLED_FOR_NETWORK, kHttps, "disabled-for-network", {}},
        {DAEMON_STATUS_IPC_ERROR, kHttps, "", {}},
        {DAEMON_STATUS_DISCONNECTING, kHttps, "", {}},
        {DAEMON_STATUS_REGISTRATION_IN_PROGRESS, kHttps, "", {}},
        {99, kHttps, "", {}},
    };
    for (const Case& c : cases) {
        const StatusText text = MainViewModel::statusText(c.status, c.mode);
        EXPECT_EQ(text.key, c.key) << "status " << c.status << " mode " << c.mode;
        // An empty key must give an empty text rather than whatever localizedString returns for
        // "".
        EXPECT_EQ(text.text, *c.key ? localizedString(c.key) : QString());
        // Sizes are asserted before indexing; a failed ASSERT in this loop ends the whole test, so
        // later cases are not checked.
        ASSERT_EQ(text.highlights.size(), c.highlights.size()) << "status " << c.status;
        for (std::size_t i = 0; i < c.highlights.size(); ++i) {
            EXPECT_EQ(text.highlights[i].key, c.highlights[i].first);
            EXPECT_EQ(text.highlights[i].text, localizedString(c.highlights[i].first));
            EXPECT_EQ(text.highlights[i].color, c.highlights[i].second);
        }
    }
}

TEST(MainViewModelTable, LogoAndTintByModeAndAccountType) {
    struct Case {
        OperationMode mode;
        LoxoAccountType account;
        const char* logo;
        StatusColor tint;
    };
    // Resolver modes and the unknown mode show the resolver logo whatever the account; tunnel
    // modes show the plus logo for limited and unlimited accounts and the plain logo for free or
    // unknown (7).
    const Case cases[] = {
        {kHttps, LOXO_ACCOUNT_TYPE_UNLIMITED, "tessaly-logo", StatusColor::blue},
        {kTls, LOXO_ACCOUNT_TYPE_FREE, "tessaly-logo", StatusColor::blue},
        {kLoxo, LOXO_ACCOUNT_TYPE_FREE, "loxo-logo", StatusColor::red},
        {kLoxo, LOXO_ACCOUNT_TYPE_LIMITED, "loxo-plus-logo", StatusColor::red},
        {kLoxoHttps, LOXO_ACCOUNT_TYPE_FREE, "loxo-logo", StatusColor::red},
        {kLoxoTls, LOXO_ACCOUNT_TYPE_UNLIMITED, "loxo-plus-logo", StatusColor::red},
        {kLoxoTls, 7, "loxo-logo", StatusColor::red},
        {kUnknownMode, LOXO_ACCOUNT_TYPE_UNLIMITED, "tessaly-logo", StatusColor::blue},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainViewModel::logoImageName(c.mode, c.account), c.logo)
            << "mode " << c.mode << " account " << c.account;
        // The tint depends on the mode alone: red for tunnel modes, blue otherwise.
        EXPECT_EQ(MainViewModel::tint(c.mode), c.tint) << "mode " << c.mode;
    }
}

TEST(MainMenuModelTable, CheckMarksAndTheModeEachChoiceSends) {
    // The five known modes plus two values outside them, 5 and 9.
    const std::pair<OperationMode, ServiceModeChoice> checked[] = {
        {kHttps, ServiceModeChoice::tessaly},
        {kTls, ServiceModeChoice::tessaly},
        {kLoxo, ServiceModeChoice::tessalyWithLoxo},
        {kLoxoHttps, ServiceModeChoice::tessalyWithLoxo},
        {kLoxoTls, ServiceModeChoice::tessalyWithLoxo},
        // An unknown mode is checked as the popover shows it: not through the tunnel.
        {5, ServiceModeChoice::tessaly},
        {kUnknownMode, ServiceModeChoice::tessaly},
    };
    for (const auto& [mode, choice] : checked)
        EXPECT_EQ(checkedServiceMode(mode), choice) << "mode " << mode;
    // Choosing the resolver sends DNS over HTTPS; choosing the tunnel sends plain Loxo.
    EXPECT_EQ(operationMode(ServiceModeChoice::tessaly), kHttps);
    EXPECT_EQ(operationMode(ServiceModeChoice::tessalyWithLoxo), kLoxo) << "never 3 or 4";
}

// Off while nothing protects the machine: disconnected, or no daemon to ask.
TEST(MainMenuModelTable, StatusItemIsOffWhileDisconnectedAndWithoutDaemon) {
    // Covers statuses 0 to 12 inclusive, 13 values, of which only Disconnected and IPC error show
    // the off icon.
    for (DaemonStatus status = 0; status <= 12; ++status) {
        const bool off = status == DAEMON_STATUS_DISCONNECTED || status == DAEMON_STATUS_IPC_ERROR;
        EXPECT_EQ(statusItemImageName(status), off ? "tessaly-off-icon" : "tessaly-on-icon")
            << "status " << status;
    }
}

// The view model over the real bridge and the development daemon.
class MainViewModelDaemonTest : public testing::Test {
  protected:
    void SetUp() override { Log::setLoggers({log}); }
    void TearDown() override { Log::setLoggers({}); }

    // Short-circuits: a failed daemon start skips setup, and setup failing skips the wait for the
    // first Disconnected push.
    bool connect(std::vector<std::string> options) {
        return daemon.start(std::move(options)) && manager->setup() && processEventsUntil([&] {
                   return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED;
               });
    }

    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    DevelopmentDaemon daemon;
    // Members are initialized in declaration order, so bridge must be declared before manager, and
    // manager before model, for each to receive a constructed object.
    std::shared_ptr<LoxoIPC> bridge = LoxoIPC::create();
    std::shared_ptr<ServiceManager> manager = ServiceManager::create(bridge);
    MainViewModel model{manager};
};

TEST_F(MainViewModelDaemonTest, TheSwitchConnectsAndTheTextsFollow) {
    ASSERT_TRUE(connect({"--registered"}));
    EXPECT_FALSE(model.isMainSwitchOn());
    EXPECT_EQ(model.statusTitle().key, "status-disconnected");
    // The daemon starts in the tunnel mode.
    EXPECT_EQ(model.statusText().key, "your-internet-is-not-private");

    // Turning the switch on connects the tunnel; the check waits for the daemon's Connected push.
    model.toggleConnection(true);
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    EXPECT_TRUE(model.isMainSwitchOn());
    // Red because the daemon starts in a tunnel mode.
    EXPECT_EQ(model.statusTitle(),
              (StatusTitle{"status-connected", localizedString("status-connected").toUpper(),
                           StatusColor::red}));

    model.toggleConnection(false);
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    EXPECT_FALSE(model.isMainSwitchOn());
}

// Another client of the daemon (the command line, a second session) changes the mode and
// the always-on setting; the next status push brings both to the popover's texts and
// switch, and the views are told.
TEST_F(MainViewModelDaemonTest, SettingsChangedByAnotherClientShowAfterTheNextPush) {
    ASSERT_TRUE(connect({"--registered"}));
    EXPECT_EQ(model.statusText().key, "your-internet-is-not-private");
    EXPECT_FALSE(model.isMainSwitchOn());
    int updates = 0;
    QObject::connect(&model, &ViewModel::onUpdate, [&] { ++updates; });

    // A second client of the same daemon, standing in for another session.
    const auto other = LoxoIPC::create();
    ASSERT_TRUE(other->setup());
    std::atomic<bool> modeSet = false;
    // Atomic because the completion may run on the other client's thread.
    other->setOperationMode(kHttps, [&](bool ok) { modeSet = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return modeSet.load(); }));
    other->connectTunnel();  // the daemon connects and pushes its states to every client

    // All three conditions must hold together, which happens only after the pushes have reached
    // both the bridge and the view model.
    EXPECT_TRUE(processEventsUntil([&] {
        return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED &&
               model.statusText().key == "your-dns-queries-are-private-and-faster" &&
               model.isMainSwitchOn();
    })) << "text "
        << model.statusText().key.toStdString() << ", switch " << model.isMainSwitchOn();
    EXPECT_GT(updates, 0);
    // The second client is disposed explicitly before the fixture stops the daemon.
    other->dispose();
}

TEST_F(MainViewModelDaemonTest, ReconnectingInTheTunnelTakesTheTunnelsColour) {
    // With a minute between the states of a change, a change of mode while connecting
    // holds Reconnecting.
    ASSERT_TRUE(connect({"--registered", "--status-delay-ms", "60000"}));
    model.toggleConnection(true);
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTING; }));
    std::atomic<bool> set = false;
    bridge->setOperationMode(kLoxoHttps, [&](bool ok) { set = ok; });
    ASSERT_TRUE(processEventsUntil(
        [&] { return set.load() && bridge->daemonStatus() == DAEMON_STATUS_RECONNECTING; }));
    // Red because the new mode is a tunnel mode.
    EXPECT_EQ(model.statusTitle(),
              (StatusTitle{"status-reconnecting", localizedString("status-reconnecting").toUpper(),
                           StatusColor::red}));
}

TEST_F(MainViewModelDaemonTest, LogoAndTintFollowTheModeAndTheAccount) {
    ASSERT_TRUE(connect({"--registered", "--account-type", "unlimited"}));
    // The account type may arrive on the client's thread.
    std::mutex mutex;
    std::optional<QString> logo;
    // Clears the last answer, requests the logo, waits for it under the mutex, and returns an
    // empty string if none arrived in time.
    const auto currentLogo = [&] {
        logo.reset();
        model.logoImage([&](QString name) {
            std::lock_guard lock(mutex);
            logo = name;
        });
        EXPECT_TRUE(processEventsUntil([&] {
            std::lock_guard lock(mutex);
            return logo.has_value();
        }));
        std::lock_guard lock(mutex);
        return logo.value_or(QString());
    };
    // An unlimited account in the starting tunnel mode shows the plus logo with a red tint.
    EXPECT_EQ(currentLogo(), "loxo-plus-logo");
    EXPECT_EQ(model.switchTint(), StatusColor::red);

    std::atomic<bool> set = false;
    bridge->setOperationMode(kTls, [&](bool ok) { set = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return set.load(); }));
    // A resolver mode shows the resolver logo and a blue tint, whatever the account.
    EXPECT_EQ(currentLogo(), "tessaly-logo");
    EXPECT_EQ(model.switchTint(), StatusColor::blue);
}

TEST(MainViewModelWithoutDaemon, SwitchIsOffAndTheLogoIsTheResolversOne) {
    // No client: nothing is cached and nothing will come.
    auto manager = ServiceManager::create(LoxoIPC::create());
    MainViewModel model(manager);
    EXPECT_FALSE(model.isMainSwitchOn());
    QString logo;
    // The logo is checked straight after the call, so its completion must run before logoImage
    // returns.
    model.logoImage([&](QString name) { logo = name; });
    EXPECT_EQ(logo, "tessaly-logo");
    // Without any status, the title shows Disconnected.
    EXPECT_EQ(model.statusTitle().key, "status-disconnected");
}

}  // namespace
