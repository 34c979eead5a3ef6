#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/Account/AccountSettingsView.h"
#include "Settings/TabViews/Account/AccountSettingsViewModel.h"

#include <QPointer>

#include <functional>
#include <memory>

// Owns the Account tab's view and view model.
class AccountSettingsViewController final : public ViewController {
  public:
    // Opens the options sheet of a device over the tab's window; none in this build.
    using DeviceOptionsPresenter =
        std::function<void(AccountSettingsViewController& controller, const LoxoDevice& device)>;

    explicit AccountSettingsViewController(std::shared_ptr<LoxoIPC> bridge);

    AccountSettingsView* mainView() const { return mainView_; }
    AccountSettingsViewModel& viewModel() { return viewModel_; }

    // Shows the text of a paid account type at the top of the tab; a free or unknown type
    // hides the row.
    void showAccountType(const AccountTypeText& text);
    // Asks for the options of the device in `row`; nothing for a row outside the list.
    void openDeviceOptions(int row);
    static void setDeviceOptionsPresenter(DeviceOptionsPresenter presenter);

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    void requestAccountType();

    AccountSettingsViewModel viewModel_;
    QPointer<AccountSettingsView> mainView_;
};
