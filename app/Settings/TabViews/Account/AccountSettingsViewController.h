#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/Account/AccountSettingsView.h"
#include "Settings/TabViews/Account/AccountSettingsViewModel.h"

#include <QPointer>

#include <memory>

// Owns the Account tab's view and view model.
class AccountSettingsViewController final : public ViewController {
    Q_OBJECT

  public:
    explicit AccountSettingsViewController(std::shared_ptr<LoxoIPC> bridge);

    AccountSettingsView* mainView() const { return mainView_; }
    AccountSettingsViewModel& viewModel() { return viewModel_; }

    // Shows the text of a paid account type at the top of the tab; a free or unknown type
    // hides the row.
    void showAccountType(const AccountTypeText& text);
    // Asks for the options of the device in `row`; nothing for a row outside the list.
    void openDeviceOptions(int row);

  signals:
    // The options sheet of `device` is wanted; the settings window presents it.
    void deviceOptionsRequested(const LoxoDevice& device);

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    void requestAccountType();

    AccountSettingsViewModel viewModel_;
    QPointer<AccountSettingsView> mainView_;
};
