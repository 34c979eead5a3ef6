#pragma once

#include "BuildInfo.h"

#include <QString>

#include "tarn/expected.h"

// The programs the desktop starts at login: one XDG autostart entry per program, named after
// its bundle identifier, in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
// Main thread; touches only the one entry file.
class LoginItem {
  public:
    LoginItem() = delete;

    // The name the desktop shows for the entry: the application's display name.
    static inline const QString kApplicationName = QString::fromUtf8(build_info::kDisplayName);

    // Writes (atomically) or removes the entry of the program `identifier` (a reverse-DNS
    // name) that runs `executable`. The entry is written only for an executable file at an
    // absolute path that no other user can write to, nor replace through any folder above
    // it. Removing an absent entry succeeds. A failure says why, in a text for the user.
    static tarn::Expected<void, QString> setEnabled(const QString& identifier,
                                                    const QString& executable, bool enabled);

    // Whether the desktop starts `identifier` at login: its entry is there and neither
    // hidden nor switched off by the desktop's own startup settings.
    static bool isEnabled(const QString& identifier);

    // Where the entry of `identifier` lives.
    static QString entryPath(const QString& identifier);
    // The launcher's identifier: the application's bundle identifier followed by ".kestrum"
    // (both fixed by the build).
    static QString launcherIdentifier();
    // Where the launcher is installed beside the application that runs now:
    // <prefix>/libexec/<application>/kestrum for <prefix>/bin/<application>.
    static QString launcherExecutable();
    // Tests only: the application path that launcherExecutable() derives the launcher's from,
    // in place of the running program's, so that a test can place an installation of its
    // own; an empty path goes back to the running program.
    static void setApplicationPathForTests(const QString& applicationPath);
    // The entry's Exec value for `executable`: quoted, with the characters that quoting
    // leaves special escaped, so any path (spaces, quotes, "%") runs as it is.
    static QString execValue(const QString& executable);
};
