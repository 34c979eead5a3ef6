#pragma once

#include <QString>

#include <optional>

// Where the application's executable lies, seen from the launcher's own executable. An
// installation puts the launcher at <prefix>/libexec/<application>/kestrum and the
// application at <prefix>/bin/<application>: three path components up, then "bin" and
// the executable name. None when the launcher's path is too short to hold that layout.
std::optional<QString> mainApplicationPath(const QString& launcherPath);
