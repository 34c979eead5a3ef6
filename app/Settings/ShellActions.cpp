#include "Settings/ShellActions.h"

#include "Common/Logging/Log.h"
#include "Platform/Bundle.h"
#include "Platform/LoginItem.h"

namespace ShellActions {

void checkForUpdates() {
    // The application's delegate owns the updater; it is not part of this build yet.
    Log::info(QStringLiteral("A check for updates was asked for."));
}

QString launcherIdentifier() {
    return Bundle::main().infoString(Bundle::kIdentifierKey) + QStringLiteral(".kestrum");
}

bool setLaunchAtLogin(bool enabled) {
    QString error;
    if (LoginItem::setEnabled(launcherIdentifier(), LoginItem::launcherExecutable(), enabled,
                              &error))
        return true;
    Log::error(std::nullopt, QStringLiteral("Could not update the login item: ") + error);
    return false;
}

}  // namespace ShellActions
