#include "Settings/ShellActions.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Platform/LoginItem.h"

#include <QMetaMethod>

ShellActions& ShellActions::shared() {
    static ShellActions* instance = new ShellActions;  // never destroyed
    return *instance;
}

void ShellActions::checkForUpdates() {
    ShellActions& actions = shared();
    if (!actions.isSignalConnected(QMetaMethod::fromSignal(&ShellActions::updateCheckRequested))) {
        Log::info(QStringLiteral("No update check is set up."));
        return;
    }
    emit actions.updateCheckRequested();
}

bool ShellActions::setLaunchAtLogin(bool enabled) {
    QString error;
    if (LoginItem::setEnabled(LoginItem::launcherIdentifier(), LoginItem::launcherExecutable(),
                              enabled, &error))
        return true;
    Log::error(std::nullopt,
               QStringLiteral("Could not update the login item: ") + escapedLogText(error));
    return false;
}
