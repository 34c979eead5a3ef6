#pragma once

#include "MainView/ViewModel.h"
#include "Settings/TabViews/Account/DeviceListModel.h"

#include <loxo/ipc_records.h>

#include <QString>

#include <functional>
#include <memory>

class LoxoIPC;

// The account type as the Account tab shows it: a title ("Loxo" or "Loxo+") and, for the
// paid types, the level ("LIMITED", "UNLIMITED") after one blank.
struct AccountTypeText {
    QString title;
    QString level;

    // The whole text; empty for a type this application does not know.
    QString text() const { return level.isEmpty() ? title : title + u' ' + level; }
    // Only the paid types are shown.
    bool isPaid() const;

    static AccountTypeText forType(LoxoAccountType type);
    friend bool operator==(const AccountTypeText&, const AccountTypeText&) = default;
};

// The Account tab's data: the account type and the devices of the account, both from the
// daemon bridge. Creating it starts a device fetch; a change of the registration, by any
// client of the daemon, starts another. Main thread only; the bridge's answers
// are brought to the main queue before anything is stored.
class AccountSettingsViewModel final : public ViewModel {
  public:
    explicit AccountSettingsViewModel(std::shared_ptr<LoxoIPC> bridge);

    DeviceListModel& devices() { return devices_; }
    // Nothing sets it; kept so that a fetch under way could hold back another.
    bool isRefreshing() const { return false; }

    // Asks for the devices and this installation's registration; the list is replaced on
    // the main queue and onUpdate() follows.
    void refreshDevices();
    // The text of the account type, on the main queue.
    void accountTypeText(std::function<void(AccountTypeText)> completion);

  private:
    // The devices are fetched again whenever the registration that marks this device
    // changes: when the daemon says it is gone or being made anew, and when it says that
    // is over. Main thread.
    void daemonStatusChanged(DaemonStatus status);

    std::shared_ptr<LoxoIPC> bridge_;
    DeviceListModel devices_;
    DaemonStatus lastStatus_;
};
