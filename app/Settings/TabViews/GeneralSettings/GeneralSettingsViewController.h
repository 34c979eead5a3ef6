#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/GeneralSettings/GeneralSettingsView.h"
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewModel.h"

#include <QPointer>

#include <memory>

class LoxoIPC;

// Owns the General tab's view and view model and answers the view's buttons.
class GeneralSettingsViewController final : public ViewController,
                                            public GeneralSettingsViewDelegate {
  public:
    explicit GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge);

    GeneralSettingsView* mainView() const { return mainView_; }
    GeneralSettingsViewModel& viewModel() { return viewModel_; }

    void updateView();
    // The launch-at-login box and the reason a choice was refused.
    void updateLaunchAtLogin();

    void didClickLaunchAtLogin() override;
    void didClickCheckForUpdates() override;

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    GeneralSettingsViewModel viewModel_;
    QPointer<GeneralSettingsView> mainView_;
};
