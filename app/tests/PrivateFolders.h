#pragma once

#include <QByteArray>
#include <QString>

// Points the user's configuration, state, data and cache folders into `home`, a folder of
// the test program's own, so that nothing of the machine's user leaks in or out.
inline void usePrivateFolders(const QString& home) {
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home + '/' + variable).toUtf8());
}
