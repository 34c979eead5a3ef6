#pragma once

#include <QString>

#include <functional>

// What the settings and About windows ask of the application shell. Main thread only.
namespace ShellActions {

// Starts the check for a newer version of the application (the application delegate's
// checkForUpdates()); the user is told what it found.
void checkForUpdates();
// The application delegate hands in its check at launch; until then a check is only logged.
void setUpdateCheck(std::function<void()> check);

// Writes or removes the login launcher's autostart entry; false, with the reason logged,
// when the entry could not be changed.
bool setLaunchAtLogin(bool enabled);

}  // namespace ShellActions
