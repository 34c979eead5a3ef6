#include "Settings/SettingsManager.h"

#include "Common/Logging/Log.h"

// The settings window is not built yet: the entry point only says that it was asked for.
void SettingsManager::openSettings(const QString& tab) {
    Log::info(QStringLiteral("Settings asked for at tab: %1").arg(tab));
}
