#pragma once

#include "MainView/ViewModel.h"
#include "Settings/TabViews/GeneralSettings/ProtocolModel.h"
#include "Settings/TabViews/GeneralSettings/TraceModel.h"

#include <loxo/ipc_records.h>

#include <QString>

#include <memory>

class LoxoIPC;

// The General tab's texts: the service mode and data centre and public address from the
// trace page, the DNS transport from the DNS check, the account id from the daemon, the
// version, and the launch-at-login choice. Main thread only.
class GeneralSettingsViewModel final : public ViewModel {
  public:
    // How long after a change of the daemon's settings the diagnostics run again.
    static constexpr int kSettingsSettleMs = 2000;

    explicit GeneralSettingsViewModel(
        std::shared_ptr<LoxoIPC> bridge,
        std::shared_ptr<TraceModel> traceModel = TraceModel::create(),
        std::shared_ptr<ProtocolModel> protocolModel = ProtocolModel::create());

    // Runs the trace fetch and the DNS check together, and fetchAccountID(); onUpdate()
    // follows on the main queue once both diagnostics have finished, while this view model
    // exists.
    void refresh();
    // From now on, kSettingsSettleMs after every change of the daemon's settings: onUpdate()
    // (the diagnostics' texts empty while they run) and refresh(), while this view model
    // exists.
    void followAppSettings();
    // From now on, with every status the daemon reports (whichever client caused it):
    // onUpdate(), as the service mode and transport texts depend on it, and
    // fetchAccountID() when the registration went, is being made or was just made.
    void followDaemonStatus();
    // Asks the daemon for the account id; onUpdate() follows on the main queue when it
    // brought a different one.
    void fetchAccountID();

    const TraceModel& traceModel() const { return *traceModel_; }
    const ProtocolModel& protocolModel() const { return *protocolModel_; }

    // "off" while the daemon is not connected, else the mode the trace page names.
    QString serviceModeText() const;
    // "off" while the daemon is not connected, else the transport the DNS check found.
    QString dnsProtocolText() const;
    QString coloText() const;
    QString publicIPText() const;
    // The account id in upper case; empty until it came, or without an account.
    const QString& accountIDText() const { return accountID_; }
    // The connection type is not known to this application: always "NA".
    static QString connectionTypeText() { return QStringLiteral("NA"); }
    // "Version 1.2 (345)".
    QString versionText() const;

    // Whether the desktop starts the launcher at login: the autostart entry itself, which
    // the desktop's own settings may have changed since the last choice.
    bool launchesAtLogin() const;
    // The user's choice: writes or removes the launcher's autostart entry and, once that is
    // done, stores the choice for the next start. A refusal leaves the entry and the stored
    // choice as they were, is logged, and is told until the next choice.
    void setLaunchAtLogin(bool enabled);
    // Why the last choice could not be carried out, for the user; "" when it was.
    QString launchAtLoginRefusalText() const;

    // The texts above for a daemon status and what the diagnostics found.
    static QString serviceModeText(DaemonStatus status, const std::optional<TraceData>& trace);
    static QString dnsProtocolText(DaemonStatus status, std::optional<DNSServiceType> type);

  private:
    std::shared_ptr<LoxoIPC> bridge_;
    std::shared_ptr<TraceModel> traceModel_;
    std::shared_ptr<ProtocolModel> protocolModel_;
    QString launchAtLoginRefusal_;
    QString accountID_;
    std::optional<DaemonStatus> lastStatus_;
};
