// What the settings tabs show, decided without any widget.
#include "Common/UI/Localization.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Settings/TabViews/Account/AccountSettingsViewModel.h"
#include "Settings/TabViews/Account/DeviceListModel.h"
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewModel.h"
#include "TestConfiguration.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// Looks up the localized text for a Latin-1 key, so expected values follow the translation in use.
QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

// `trace` is the parsed trace page as key/value pairs, or nothing when no page is known. `key` is
// the localization key of the text the case expects.
struct ServiceModeCase {
    const char* name;
    DaemonStatus status;
    std::optional<TraceData> trace;
    const char* key;
};

class ServiceMode : public testing::TestWithParam<ServiceModeCase> {};

TEST_P(ServiceMode, FollowsTheDaemonAndTheTracePage) {
    EXPECT_EQ(GeneralSettingsViewModel::serviceModeText(GetParam().status, GetParam().trace),
              text(GetParam().key));
}

// Any status other than connected shows off, whatever the trace says. When connected, loxo=plus
// and loxo=on each get their own text. Off, a missing loxo key or no page at all show the tessaly
// mode.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServiceMode,
    testing::Values(
        ServiceModeCase{"NotConnected", DAEMON_STATUS_DISCONNECTED, TraceData{{"loxo", "plus"}},
                        "off"},
        ServiceModeCase{"IpcError", DAEMON_STATUS_IPC_ERROR, TraceData{{"loxo", "on"}}, "off"},
        ServiceModeCase{"NoPage", DAEMON_STATUS_CONNECTED, std::nullopt, "service-mode-tessaly"},
        ServiceModeCase{"Plus", DAEMON_STATUS_CONNECTED, TraceData{{"loxo", "plus"}},
                        "service-mode-loxo-plus"},
        ServiceModeCase{"On", DAEMON_STATUS_CONNECTED, TraceData{{"loxo", "on"}},
                        "service-mode-loxo"},
        ServiceModeCase{"Off", DAEMON_STATUS_CONNECTED, TraceData{{"loxo", "off"}},
                        "service-mode-tessaly"},
        ServiceModeCase{"NoKey", DAEMON_STATUS_CONNECTED, TraceData{{"colo", "FRA"}},
                        "service-mode-tessaly"}),
    [](const auto& info) { return std::string(info.param.name); });

// A transport is named only while connected. With no transport, or while still connecting, the
// text is off.
TEST(DnsProtocolText, NamesTheTransportWhileConnected) {
    using VM = GeneralSettingsViewModel;
    EXPECT_EQ(VM::dnsProtocolText(DAEMON_STATUS_CONNECTED, DNSServiceType::vq), text("loxo"));
    EXPECT_EQ(VM::dnsProtocolText(DAEMON_STATUS_CONNECTED, DNSServiceType::doh), text("https"));
    EXPECT_EQ(VM::dnsProtocolText(DAEMON_STATUS_CONNECTED, DNSServiceType::dot), text("tls"));
    EXPECT_EQ(VM::dnsProtocolText(DAEMON_STATUS_CONNECTED, std::nullopt), text("off"));
    EXPECT_EQ(VM::dnsProtocolText(DAEMON_STATUS_CONNECTING, DNSServiceType::doh), text("off"));
}

// The choice against this run's own autostart folder. No launcher lies beside this program,
// so switching launch at login on is refused; switching it off needs none.
TEST(LaunchAtLogin, ARefusalKeepsTheStoredChoiceAndIsToldUntilAChoiceIsCarriedOut) {
    GeneralSettingsViewModel model(LoxoIPC::create());
    UserDefaults& defaults = UserDefaults::standard();
    // The stored choice starts as false, and no refusal is shown before any attempt.
    defaults.set("launchAtLogin", false);
    EXPECT_EQ(model.launchAtLoginRefusalText(), "");

    model.setLaunchAtLogin(true);
    // The same call the model makes is repeated here to get the refusal reason. It must fail, and
    // the shown text is the localized prefix, one space, then that reason.
    const auto why = LoginItem::setEnabled(LoginItem::launcherIdentifier(),
                                           LoginItem::launcherExecutable(), true);
    ASSERT_FALSE(why);
    EXPECT_EQ(model.launchAtLoginRefusalText(),
              text("launch-at-login-refused") + " " + why.error());
    // A refused switch keeps both the model's state and the stored choice at false.
    EXPECT_FALSE(model.launchesAtLogin());
    EXPECT_FALSE(defaults.boolean("launchAtLogin"));

    // With true stored, switching off needs no launcher. It succeeds, clears the refusal text and
    // stores false.
    defaults.set("launchAtLogin", true);
    model.setLaunchAtLogin(false);
    EXPECT_EQ(model.launchAtLoginRefusalText(), "");
    EXPECT_FALSE(defaults.boolean("launchAtLogin"));
}

TEST(AccountTypeText, OnlyThePaidTypesAreShown) {
    // The free type shows only the product text and counts as unpaid. Limited adds the upper-cased
    // level after a space.
    const AccountTypeText free = AccountTypeText::forType(LOXO_ACCOUNT_TYPE_FREE);
    EXPECT_EQ(free.text(), text("loxo"));
    EXPECT_FALSE(free.isPaid());
    const AccountTypeText limited = AccountTypeText::forType(LOXO_ACCOUNT_TYPE_LIMITED);
    EXPECT_EQ(limited.text(), text("loxo-plus") + " " + text("limited").toUpper());
    EXPECT_TRUE(limited.isPaid());
    EXPECT_EQ(AccountTypeText::forType(LOXO_ACCOUNT_TYPE_UNLIMITED).level,
              text("unlimited").toUpper());
    // A value outside the known types gives empty text and counts as unpaid.
    const AccountTypeText unknown = AccountTypeText::forType(LoxoAccountType(9));
    EXPECT_EQ(unknown.text(), "");
    EXPECT_FALSE(unknown.isPaid());
}

TEST(DeviceListModel, MarksThisDeviceByExactIdAndShowsTypesOfUnnamedOnes) {
    DeviceListModel model;
    // The tester watches every change the model signals and aborts the test on any broken model
    // rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second argument is this device's id. Only the third entry matches it exactly, since
    // "ABC-2" differs in letter case.
    model.setDevices({{"abc-1", "desktop", "Mac", std::nullopt, true},
                      {"ABC-2", "phone", std::nullopt, std::nullopt, false},
                      {"abc-2", "tablet", "Tab", std::nullopt, true}},
                     "abc-2");
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "Mac");
    EXPECT_EQ(model.index(0, 0).data(DeviceListModel::SubtitleRole).toString(), "");
    // A device with no name shows its type both as its title and as its subtitle.
    EXPECT_EQ(model.index(1, 0).data().toString(), "phone") << "letter case counts";
    EXPECT_EQ(model.index(1, 0).data(DeviceListModel::SubtitleRole).toString(), "phone");
    EXPECT_EQ(model.index(2, 0).data().toString(), "Tab (" + text("this-device") + ")");
    // Rows are not selectable.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);

    // Without a registration no device is this one, not even one without an id.
    model.setDevices({{"", "desktop", "Mac", std::nullopt, true}}, {});
    EXPECT_EQ(model.index(0, 0).data().toString(), "Mac");

    // An empty list empties the model.
    model.setDevices({}, {});
    EXPECT_EQ(model.rowCount(), 0);
}

// The General tab's model over the real bridge and the development daemon: the account id
// it fetches, the connection type it names, and a change of the daemon's settings, which
// updates it again once the settings have settled. The diagnostics reach nothing outside
// (a closed port on loopback, no resolver tool).
TEST(GeneralSettingsViewModelDaemon, FetchesTheAccountIdAndFollowsTheDaemonSettings) {
    // Trace host port 9 on loopback and a dig path that does not exist keep the diagnostics from
    // reaching anything.
    const TestConfiguration configuration{{{ConfigurationKeys::traceHost, "127.0.0.1:9"},
                                           {ConfigurationKeys::digTool, "/nonexistent/dig"}}};
    DevelopmentDaemon daemon;
    // A registered daemon with a limited account, then the bridge with its tunnel connected. The
    // model is built only once the account has arrived.
    ASSERT_TRUE(daemon.start({"--registered", "--account-type", "limited"}));
    const auto bridge = LoxoIPC::create();
    ASSERT_TRUE(bridge->setup());
    bridge->connectTunnel();
    ASSERT_TRUE(processEventsUntil([&] { return bridge->loxoAccount().has_value(); }));

    GeneralSettingsViewModel model(bridge);
    int updates = 0;
    QObject::connect(&model, &ViewModel::onUpdate, &model, [&] { ++updates; });
    // Before anything has been fetched, the connection type reads NA and the account id is empty.
    EXPECT_EQ(model.connectionTypeText(), "NA");
    EXPECT_TRUE(model.accountIDText().isEmpty());
    model.fetchAccountID();
    ASSERT_TRUE(processEventsUntil([&] { return !model.accountIDText().isEmpty(); }));
    // The fetched id is shown in upper case, and fetching it causes exactly one update.
    EXPECT_EQ(model.accountIDText(), model.accountIDText().toUpper());
    EXPECT_EQ(updates, 1);

    model.followAppSettings();
    std::atomic<bool> changed = false;
    // The callback may run on another thread, hence the atomic flag.
    bridge->setOperationMode(OPERATION_MODE_DNS_OVER_TLS, [&](bool ok) { changed = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return changed.load(); }));
    // The wait covers the model's settle delay plus 5 s of margin.
    const auto settled = std::chrono::milliseconds(GeneralSettingsViewModel::kSettingsSettleMs);
    EXPECT_TRUE(processEventsUntil([&] { return updates > 1; }, settled + std::chrono::seconds(5)))
        << "no update after the settings changed";
    // The diagnostics it ran end before the test does.
    EXPECT_TRUE(processEventsUntil([&] { return updates > 2; })) << "the diagnostics never ended";
}

}  // namespace
