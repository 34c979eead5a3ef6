#include "Settings/ShellActions.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Platform/LoginItem.h"

namespace ShellActions {

namespace {
std::function<void()> updateCheck;
}  // namespace

void checkForUpdates() {
    if (updateCheck)
        updateCheck();
    else
        Log::info(QStringLiteral("No update check is set up."));
}

void setUpdateCheck(std::function<void()> check) {
    updateCheck = std::move(check);
}

bool setLaunchAtLogin(bool enabled) {
    QString error;
    if (LoginItem::setEnabled(LoginItem::launcherIdentifier(), LoginItem::launcherExecutable(),
                              enabled, &error))
        return true;
    Log::error(std::nullopt,
               QStringLiteral("Could not update the login item: ") + escapedLogText(error));
    return false;
}

}  // namespace ShellActions
