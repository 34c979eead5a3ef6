#pragma once

#include <QString>

// What the launcher and the application agree on, fixed by the build for both programs.
namespace Identifiers {

inline const QString mainBundle = QStringLiteral(KESTRUM_MAIN_BUNDLE_IDENTIFIER);
inline const QString launcher = QStringLiteral(KESTRUM_BUNDLE_IDENTIFIER);
inline const QString mainExecutableName = QStringLiteral(KESTRUM_MAIN_EXECUTABLE_NAME);

// The session-bus signal the application posts, with its bundle identifier as the one
// argument, when it finds a launcher running. The interface is the application's bundle
// identifier; any sender and any object path count.
inline const QString killLauncherInterface = mainBundle;
inline const QString killLauncher = QStringLiteral(KESTRUM_KILL_LAUNCHER_SIGNAL);

}  // namespace Identifiers
