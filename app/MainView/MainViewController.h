#pragma once

#include "MainView/MainView.h"
#include "Platform/ViewController.h"

#include <QPointer>

#include <memory>

class MainContextualMenu;
class MainViewModelProtocol;
class ServiceManager;

// Owns the popover's main view, its menu and its view model, and refreshes the view from
// the bridge's caches. Main thread only.
class MainViewController final : public ViewController, private MainViewDelegate {
  public:
    // A controller without a view model; the launch sequence sets one right away.
    MainViewController() = default;
    ~MainViewController() override;

    // A controller over a new MainViewModel of the service manager.
    static std::shared_ptr<MainViewController> create(
        std::shared_ptr<ServiceManager> serviceManager);

    const std::shared_ptr<MainViewModelProtocol>& viewModel() const { return viewModel_; }
    // Takes the view model and refreshes the view on each of its updates.
    void setViewModel(std::shared_ptr<MainViewModelProtocol> viewModel);

    MainView* mainView() const { return mainView_; }
    // The menu last opened by the settings button, once it has closed.
    MainContextualMenu* mainMenu() const { return mainMenu_.get(); }

    // Refreshes logo, texts, switch and menu; nothing while the view is not loaded. May
    // wait up to 2.0 s for the daemon's settings when none are cached.
    void update();

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    void mainViewDidToggleSwitch(bool isOn) override;
    void mainViewDidClickCenterButton() override {}
    void mainViewDidClickSettings(QPushButton* settingsButton) override;
    void mainViewDidClickBug() override;
    void menuDidClose();

    QPointer<MainView> mainView_;
    std::unique_ptr<MainContextualMenu> mainMenu_;
    std::shared_ptr<MainViewModelProtocol> viewModel_;
};
