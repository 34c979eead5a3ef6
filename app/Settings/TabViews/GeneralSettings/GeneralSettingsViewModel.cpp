/*
 * Builds the General tab's texts from the daemon over the bridge, the trace page and the DNS
 * check. Bridge callbacks hop to the main queue, guarded by a QPointer, before touching state, and
 * every change ends in notifyUpdate. refresh joins both diagnostics in a dispatch group so one
 * update follows both. The text getters only read the current state; the static formatters turn a
 * status and a diagnostic result into a text.
 */
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewModel.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Common/Model/DefaultsKeys.h"
#include "Common/UI/Localization.h"
#include "Common/UI/ShortenedText.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"

#include <QPointer>
#include <QTimer>

GeneralSettingsViewModel::GeneralSettingsViewModel(std::shared_ptr<LoxoIPC> bridge,
                                                   std::shared_ptr<TraceModel> traceModel,
                                                   std::shared_ptr<ProtocolModel> protocolModel)
    : bridge_(std::move(bridge)),
      traceModel_(std::move(traceModel)),
      protocolModel_(std::move(protocolModel)) {}

void GeneralSettingsViewModel::refresh() {
    // Each enter is paired with the leave its fetch's completion calls, so notify fires only once
    // both have finished, in whichever order they finish.
    auto group = std::make_shared<DispatchGroup>();
    group->enter();
    traceModel_->fetch([group] { group->leave(); });
    group->enter();
    protocolModel_->fetch([group] { group->leave(); });
    group->notify(DispatchQueue::main(), [self = QPointer(this)] {
        if (self) self->notifyUpdate();
    });
    // The account id runs on its own and sends its own update only if the id changed.
    fetchAccountID();
}

void GeneralSettingsViewModel::followAppSettings() {
    // The observer runs on the client's thread and goes with this view model; only the
    // main queue looks at the model.
    bridge_->addAppSettingsObserver(this, [self = QPointer(this)] {
        DispatchQueue::main().async([self] {
            if (!self) return;
            // The timer has the view model as its context, so it is dropped if the model goes; two
            // changes a second apart start two timers, refreshing about 2 s and 3 s after the
            // first change.
            QTimer::singleShot(kSettingsSettleMs, self, [model = self.data()] {
                model->refresh();
                // This update shows the diagnostics' texts empty while they run; the group's
                // update brings the results.
                model->notifyUpdate();
            });
        });
    });
}

void GeneralSettingsViewModel::followDaemonStatus() {
    // Seeded before subscribing, so the callback's *lastStatus_ always has a value.
    lastStatus_ = bridge_->daemonStatus();
    bridge_->followDaemonStatus(this, [this](DaemonStatus status) {
        // Looking at both the old and the new status catches a registration change both as it
        // starts and as it ends, so each triggers an account id fetch.
        const bool registrationChanged =
            isRegistrationChanging(status) || isRegistrationChanging(*lastStatus_);
        lastStatus_ = status;
        notifyUpdate();
        if (registrationChanged) fetchAccountID();
    });
}

void GeneralSettingsViewModel::fetchAccountID() {
    bridge_->getAccountID([self = QPointer(this)](QString id) {
        DispatchQueue::main().async([self, id] {
            // An unchanged id sends no update.
            if (!self || id == self->accountID_) return;
            self->accountID_ = id;
            self->notifyUpdate();
        });
    });
}

QString GeneralSettingsViewModel::serviceModeText() const {
    return serviceModeText(bridge_->daemonStatus(), traceModel_->data());
}

QString GeneralSettingsViewModel::dnsProtocolText() const {
    return dnsProtocolText(bridge_->daemonStatus(), protocolModel_->dnsServiceType());
}

QString GeneralSettingsViewModel::serviceModeText(DaemonStatus status,
                                                  const std::optional<TraceData>& trace) {
    if (status != DAEMON_STATUS_CONNECTED) return localizedString(QStringLiteral("off"));
    // Without a trace the default iterator is never compared, as the test below checks trace
    // first.
    const auto tunnel = trace ? trace->find(QStringLiteral("loxo")) : TraceData::const_iterator();
    // A missing loxo key or any value other than plus or on falls through to the third mode.
    if (trace && tunnel != trace->end()) {
        if (tunnel->second == QStringLiteral("plus"))
            return localizedString(QStringLiteral("service-mode-loxo-plus"));
        if (tunnel->second == QStringLiteral("on"))
            return localizedString(QStringLiteral("service-mode-loxo"));
    }
    return localizedString(QStringLiteral("service-mode-tessaly"));
}

QString GeneralSettingsViewModel::dnsProtocolText(DaemonStatus status,
                                                  std::optional<DNSServiceType> type) {
    // A check that failed, timed out or gave an unknown answer shows off, as a disconnected daemon
    // does.
    if (status != DAEMON_STATUS_CONNECTED || !type) return localizedString(QStringLiteral("off"));
    switch (*type) {
        case DNSServiceType::vq:
            return localizedString(QStringLiteral("loxo"));
        case DNSServiceType::doh:
            return localizedString(QStringLiteral("https"));
        case DNSServiceType::dot:
            return localizedString(QStringLiteral("tls"));
    }
    // Reached only for a value outside the three enumerators, since each case returns.
    return localizedString(QStringLiteral("off"));
}

QString GeneralSettingsViewModel::coloText() const {
    // A key missing from the page, or no page yet, gives an empty value here.
    return traceModel_->isLoading()
               ? QString()
               : shortenedOutsideText(traceModel_->value(QStringLiteral("colo")));
}

QString GeneralSettingsViewModel::publicIPText() const {
    return traceModel_->isLoading()
               ? QString()
               : shortenedOutsideText(traceModel_->value(QStringLiteral("ip")));
}

QString GeneralSettingsViewModel::versionText() const {
    const Bundle& bundle = Bundle::main();
    // A short version 1.2 and build 345 give the localised word, then " 1.2 (345)".
    return localizedString(QStringLiteral("version")) + u' ' + bundle.shortVersion() +
           QStringLiteral(" (") + bundle.buildVersion() + u')';
}

bool GeneralSettingsViewModel::launchesAtLogin() const {
    // Read from the autostart entry each time, not from the stored default.
    return LoginItem::isEnabled(LoginItem::launcherIdentifier());
}

void GeneralSettingsViewModel::setLaunchAtLogin(bool enabled) {
    const auto set = LoginItem::setEnabled(LoginItem::launcherIdentifier(),
                                           LoginItem::launcherExecutable(), enabled);
    // The default is written only after the entry changed, so a refused choice never reaches the
    // stored setting.
    if (!set) {
        Log::error(std::nullopt, QStringLiteral("Could not update the login item: ") +
                                     escapedLogText(set.error()));
        launchAtLoginRefusal_ = set.error();
        return;
    }
    // Success clears an earlier refusal, which hides its label.
    launchAtLoginRefusal_.clear();
    UserDefaults::standard().set(DefaultsKeys::launchAtLogin, enabled);
}

QString GeneralSettingsViewModel::launchAtLoginRefusalText() const {
    // An empty refusal gives "", and the controller hides the label for it.
    if (launchAtLoginRefusal_.isEmpty()) return {};
    return localizedString(QStringLiteral("launch-at-login-refused")) + u' ' +
           shortenedOutsideText(launchAtLoginRefusal_);
}
