#pragma once

#include "Settings/SettingsTab.h"

#include <memory>

class LoxoIPC;
class QWidget;

// Opens the one settings window. The popover's bug button and its menu are the callers;
// everything runs on the main thread.
class SettingsManager {
  public:
    SettingsManager() = delete;

    // Activates the application and opens the settings window at `tab`, its tabs reading
    // the daemon through `bridge`. When the window is already open it is only raised and
    // activated, on the tab it shows.
    static void openSettings(SettingsTab tab, std::shared_ptr<LoxoIPC> bridge);

    // The open window, or null.
    static QWidget* settingsWindow();
};
