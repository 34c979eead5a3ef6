#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsView.h"

#include <QPointer>

// Shows the pane; the pane keeps no state beyond its views. Main thread only.
class ConnectionSettingsViewController final : public ViewController {
  public:
    ConnectionSettingsView* mainView() const { return mainView_; }

  protected:
    QWidget* loadView() override {
        mainView_ = new ConnectionSettingsView;
        return mainView_;
    }

  private:
    QPointer<ConnectionSettingsView> mainView_;
};
