#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/DNSLogs/DNSLogsView.h"

#include <QPointer>

// Shows the pane; the pane keeps no state beyond its views. Main thread only.
class DNSLogsViewController final : public ViewController {
  public:
    DNSLogsView* mainView() const { return mainView_; }

  protected:
    QWidget* loadView() override {
        mainView_ = new DNSLogsView;
        return mainView_;
    }

  private:
    QPointer<DNSLogsView> mainView_;
};
