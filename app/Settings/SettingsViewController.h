#pragma once

#include "Platform/ViewController.h"
#include "Settings/SettingsTab.h"

#include <QPointer>
#include <QTabWidget>

#include <memory>

class LoxoIPC;

// The settings window's content: a tab container with the General, Account and Feedback
// tabs, in that order, titled with their localised names.
class SettingsViewController final : public ViewController {
  public:
    explicit SettingsViewController(std::shared_ptr<LoxoIPC> bridge);

    // Shows the tab `tab`.
    void selectTab(SettingsTab tab);
    QTabWidget* tabView() const { return tabView_; }

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    std::shared_ptr<LoxoIPC> bridge_;
    QPointer<QWidget> innerView_;
    QPointer<QTabWidget> tabView_;
};
