#pragma once

#include <QString>

// The keys under which the application keeps its choices in the standard user defaults.
namespace DefaultsKeys {

// Whether a crash report is written for an uncaught exception; registered true at launch.
inline const QString crashOnExceptions = QStringLiteral("NSApplicationCrashOnExceptions");
// Whether the login launcher starts the application at login; registered true at launch.
inline const QString launchAtLogin = QStringLiteral("launchAtLogin");

}  // namespace DefaultsKeys
