#pragma once

// What the tests of the application's windows share: the daemon updates reaching the main
// view, and closing the settings and About windows at a test's end.
#include "About/AboutManager.h"
#include "Common/Model/ServiceManager.h"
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

// Closes the settings and About windows and waits until both are gone.
inline void closeSettingsAndAbout() {
    for (QWidget* window : {SettingsManager::settingsWindow(), AboutManager::aboutWindow()})
        if (window) window->close();
    processEventsUntil(
        [] { return !SettingsManager::settingsWindow() && !AboutManager::aboutWindow(); });
}
