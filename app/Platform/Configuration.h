#pragma once

#include <QString>

// The deployment's configuration: service hosts, bundle identifiers and secrets that a
// build is shipped with but that are not written into the code. Values come from an INI
// file: the one named by TESSALY_CONFIG when that is set (tests and development), else
// "Configuration.ini" in the user's configuration folder for the application
// ($XDG_CONFIG_HOME/Vantorel, default ~/.config/Vantorel), else the system-wide
// /etc/xdg/Vantorel/Configuration.ini. A key missing from the file falls back to the
// defaults compiled into the bundle (Resources/bundle/Configuration.ini), which hold no
// secrets. Secrets read from here are never logged or shown. Safe from any thread.
class Configuration {
  public:
    Configuration() = delete;

    // The value under `key` ("Section/name"), or "" when it is set nowhere.
    static QString value(const QString& key);
    // Forgets the values read so far, so the next call reads the files again (tests).
    static void reload();
};
