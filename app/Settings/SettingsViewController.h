#pragma once

#include "Platform/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class LoxoIPC;
#include <QTabWidget>

// The settings window's content: a tab container with the General, Account and Feedback
// tabs, in that order, each identified by its localised title.
class SettingsViewController final : public ViewController {
  public:
    explicit SettingsViewController(std::shared_ptr<LoxoIPC> bridge);

    // Shows the tab whose identifier (its localised title) is `identifier`; an unknown one
    // changes nothing.
    void selectTab(const QString& identifier);
    QTabWidget* tabView() const { return tabView_; }

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    std::shared_ptr<LoxoIPC> bridge_;
    QPointer<QWidget> innerView_;
    QPointer<QTabWidget> tabView_;
};
