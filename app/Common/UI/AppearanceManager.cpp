#include "Common/UI/AppearanceManager.h"

#include "Common/Logging/Log.h"
#include "Platform/Dispatch.h"
#include "Platform/SystemAppearance.h"

AppearanceManager& AppearanceManager::shared() {
    static AppearanceManager* instance = new AppearanceManager;  // never destroyed
    return *instance;
}

AppearanceManager::AppearanceManager() {
    connect(&SystemAppearance::shared(), &SystemAppearance::changed, this,
            &AppearanceManager::themeChanged);
}

bool AppearanceManager::isDarkMode() {
    return SystemAppearance::shared().isDark();
}

QString AppearanceManager::themeName(Theme theme) {
    return theme == Theme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void AppearanceManager::addThemeObserver(ThemeObserver observer) {
    if (isMainThread()) {
        themeObservers_.push_back(std::move(observer));
        return;
    }
    DispatchQueue::main().async(
        [this, observer = std::move(observer)] { themeObservers_.push_back(observer); });
}

void AppearanceManager::notifyThemeChanged() {
    Log::log(QStringLiteral("Theme updated to: ") + themeName(currentTheme()), LogLevel::info,
             QStringLiteral("notifyThemeChanged()"), QStringLiteral("AppearanceManager"), __LINE__);
    if (!isMainThread()) {
        // The list belongs to the main thread: take it there, and call the observers there.
        DispatchQueue::main().async([this] { callObservers(); });
        return;
    }
    callObservers();
}

void AppearanceManager::callObservers() {
    const std::vector<ThemeObserver> observers = themeObservers_;  // observers may add more
    for (const ThemeObserver& observer : observers) observer();
}
