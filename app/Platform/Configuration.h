#pragma once

#include <QString>
#include <QStringList>

// The deployment's configuration: service hosts, bundle identifiers and secrets that a
// build is shipped with but that are not written into the code. Values come from INI files,
// key by key: the file named by TESSALY_CONFIG when that is set (tests and development);
// else "Configuration.ini" in the user's configuration folder for the application
// ($XDG_CONFIG_HOME/Vantorel, default ~/.config/Vantorel) over the system-wide
// /etc/xdg/Vantorel/Configuration.ini. A key set in none of them falls back to the defaults
// compiled into the bundle (Resources/bundle/Configuration.ini), which hold no secrets.
// Secrets read from here are never logged or shown. Safe from any thread.
class Configuration {
  public:
    static inline const QString kSystemFile = QStringLiteral("/etc/xdg/Vantorel/Configuration.ini");

    Configuration() = delete;

    // The value under `key` ("Section/name"), or "" when it is set nowhere.
    static QString value(const QString& key);
    // Forgets the values read so far, so the next call reads the files again (tests).
    static void reload();

    // The files read, the one that wins first (the built-in defaults come after them).
    static QStringList files();
    // The value under `key` from the first of `files` that sets it, else from the built-in
    // defaults; read afresh.
    static QString valueFrom(const QStringList& files, const QString& key);
};
