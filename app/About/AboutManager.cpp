#include "About/AboutManager.h"

#include "Common/Logging/Log.h"

// The About window is not built yet: the entry point only says that it was asked for.
void AboutManager::showAboutWindow() { Log::info(QStringLiteral("About window asked for.")); }
