#pragma once

#include <QString>

// Opens the one settings window. The popover's bug button and its menu are the callers;
// everything runs on the main thread.
class SettingsManager {
  public:
    SettingsManager() = delete;

    // Activates the application and opens the settings window at `tab`, the localised
    // title of one of its tabs. When the window is already open it is only activated.
    static void openSettings(const QString& tab);
};
