#pragma once

// What the tests of the application's windows share: the daemon updates reaching the main
// view, and closing the settings and About windows at a test's end.
#include "About/AboutManager.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainViewController.h"
#include "MainView/MainViewModel.h"
#include "Settings/SettingsManager.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QWidget>

#include <memory>

// Refreshes the view model on every daemon update, as the application delegate does.
class RefreshingDelegate final : public ServiceManagerDelegate {
  public:
    explicit RefreshingDelegate(std::shared_ptr<MainViewModelProtocol> model)
        : model_(std::move(model)) {}
    void serviceManagerDidUpdate() override { model_->notifyUpdate(); }

  private:
    std::shared_ptr<MainViewModelProtocol> model_;
};

// The popover with the main view over its own bridge, refreshed on every daemon update as
// the launch sequence sets them up.
struct MainPopoverParts {
    std::shared_ptr<LoxoIPC> bridge = LoxoIPC::create();
    std::shared_ptr<ServiceManager> manager = ServiceManager::create(bridge);
    std::shared_ptr<MainViewController> controller = MainViewController::create(manager);
    std::shared_ptr<RefreshingDelegate> delegate =
        std::make_shared<RefreshingDelegate>(controller->viewModel());
    std::shared_ptr<PopoverPresenter> presenter =
        PopoverPresenter::create(std::make_shared<Popover>());
};

// Closes the settings and About windows and waits until both are gone.
[[nodiscard]] inline testing::AssertionResult closeSettingsAndAbout() {
    for (QWidget* window : {SettingsManager::settingsWindow(), AboutManager::aboutWindow()})
        if (window) window->close();
    return processEventsUntil(
        [] { return !SettingsManager::settingsWindow() && !AboutManager::aboutWindow(); });
}
