/*
 * A process-wide signal hub. checkForUpdates hands an update-check request to whatever the shell
 * connected to updateCheckRequested, and only logs when nothing is connected.
 */
#include "Settings/ShellActions.h"

#include "Common/Logging/Log.h"

#include <QMetaMethod>

ShellActions& ShellActions::shared() {
    static ShellActions* instance = new ShellActions;  // never destroyed
    return *instance;
}

void ShellActions::checkForUpdates() {
    ShellActions& actions = shared();
    // Checking for a receiver first means a request made before launch wiring is logged instead of
    // vanishing without a trace.
    if (!actions.isSignalConnected(QMetaMethod::fromSignal(&ShellActions::updateCheckRequested))) {
        Log::info(QStringLiteral("No update check is set up."));
        return;
    }
    emit actions.updateCheckRequested();
}
