#pragma once

// What the tests of the application's windows share: the daemon updates reaching the main
// view, using a pop-up menu, and closing the settings and About windows at a test's end.
#include "About/AboutManager.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainViewController.h"
#include "MainView/MainViewModel.h"
#include "Settings/SettingsManager.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>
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

// Runs `inMenu` with the pop-up menu of type `Menu` once one is open, then closes it. Made
// before the menu is opened: a menu's own loop returns only when it closes. A menu that
// opens after this object has gone is left alone.
template <class Menu = QMenu>
class WhenAMenuOpens {
  public:
    explicit WhenAMenuOpens(std::function<void(Menu&)> inMenu) {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, inMenu = std::move(inMenu)] {
            auto* menu = qobject_cast<Menu*>(QApplication::activePopupWidget());
            if (!menu) return;
            poll_.stop();
            inMenu(*menu);
            menu->close();
            ran_ = true;
        });
        poll_.start(5);
    }
    WhenAMenuOpens(const WhenAMenuOpens&) = delete;
    WhenAMenuOpens& operator=(const WhenAMenuOpens&) = delete;

    // Whether a menu opened and `inMenu` ran.
    bool ran() const { return ran_; }

  private:
    QTimer poll_;
    bool ran_ = false;
};
