#pragma once

#include <QString>

#include <memory>

class LoxoIPC;
class QTabWidget;
class QWidget;

// Opens the one settings window. The popover's bug button and its menu are the callers;
// everything runs on the main thread.
class SettingsManager {
  public:
    SettingsManager() = delete;

    // Activates the application and opens the settings window at `tab`, the localised
    // title of one of its tabs. When the window is already open it is only raised and
    // activated, on the tab it shows.
    static void openSettings(const QString& tab);

    // The open window, or null.
    static QWidget* settingsWindow();
    // The bridge the tabs read the daemon through: LoxoIPC::shared() unless replaced.
    static void setBridge(std::shared_ptr<LoxoIPC> bridge);
};
