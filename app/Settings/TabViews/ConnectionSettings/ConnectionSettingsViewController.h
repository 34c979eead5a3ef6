#pragma once

#include "Common/Controls/PlusMinusButton.h"
#include "Platform/ViewController.h"
#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsView.h"

#include <QPointer>

#include <cstdio>

// Shows the pane; the pane keeps no state beyond its views. A click on the trusted
// networks' plus or minus only says so on standard output. Main thread only.
class ConnectionSettingsViewController final : public ViewController {
  public:
    ConnectionSettingsView* mainView() const { return mainView_; }

  protected:
    QWidget* loadView() override {
        mainView_ = new ConnectionSettingsView;
        mainView_->trustedNetworksView()->plusMinusButton()->setOnClick(
            [](PlusMinusButton::ActionType action) {
                std::puts(action == PlusMinusButton::ActionType::plus ? "Plus button clicked"
                                                                      : "Minus button clicked");
                std::fflush(stdout);
            });
        return mainView_;
    }

  private:
    QPointer<ConnectionSettingsView> mainView_;
};
