#pragma once

#include <QString>

// What the settings and About windows ask of the application shell. Main thread only.
namespace ShellActions {

// Starts the check for a newer version of the application; the user is told what it found.
void checkForUpdates();

// Writes or removes the login launcher's autostart entry; false, with the reason logged,
// when the entry could not be changed.
bool setLaunchAtLogin(bool enabled);

// The launcher's identifier: the application's bundle identifier and ".kestrum".
QString launcherIdentifier();

}  // namespace ShellActions
