/*
 * One instance lives for the whole process. It takes the desktop's appearance signal, logs it, and
 * re-emits it as themeDidChange on the main thread. Observers connect through addThemeObserver or
 * followAppearance, both with a context object, so each connection ends when that object is
 * destroyed. Nothing caches the theme: isDarkMode asks SystemAppearance on every call, so a
 * handler reads the state as it is when it runs.
 */
#include "Common/UI/AppearanceManager.h"

#include "Common/Controls/FocusRing.h"
#include "Common/Logging/Log.h"
#include "Platform/Dispatch.h"
#include "Platform/SystemAppearance.h"
#include "Platform/ThemePalette.h"

#include <QApplication>

#include <QPointer>
#include <QWidget>

AppearanceManager& AppearanceManager::shared() {
    static AppearanceManager* instance = new AppearanceManager;  // never destroyed
    return *instance;
}

AppearanceManager::AppearanceManager() {
    // Runs once, because the constructor runs only from the first call to shared().
    FocusRing::attachToStandardControls();
    connect(&SystemAppearance::shared(), &SystemAppearance::changed, this,
            &AppearanceManager::themeChanged);
}

bool AppearanceManager::isDarkMode() {
    return SystemAppearance::shared().isDark();
}

QString AppearanceManager::themeName(Theme theme) {
    return theme == Theme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void AppearanceManager::addThemeObserver(const QObject* receiver, ThemeObserver observer) {
    if (isMainThread()) {
        connect(this, &AppearanceManager::themeDidChange, receiver, std::move(observer));
        return;
    }
    // The connection is deferred to the main queue; the QPointer lets the queued block see whether
    // the receiver was destroyed meanwhile.
    DispatchQueue::main().async(
        [this, receiver = QPointer<const QObject>(receiver), observer = std::move(observer)] {
            // A receiver gone before the main queue runs gets no connection, and the observer is
            // dropped.
            if (receiver) connect(this, &AppearanceManager::themeDidChange, receiver, observer);
        });
}

void AppearanceManager::notifyThemeChanged() {
    Log::log(QStringLiteral("Theme updated to: ") + themeName(currentTheme()), LogLevel::info,
             QStringLiteral("notifyThemeChanged()"), QStringLiteral("AppearanceManager"), __LINE__);
    // The log line is written on the calling thread either way; only the emission moves.
    if (!isMainThread()) {
        // The observers are widgets and their owners: they hear of it on the main thread.
        DispatchQueue::main().async([this] { emit themeDidChange(); });
        return;
    }
    emit themeDidChange();
}

void followAppearance(QWidget& window) {
    // The window is captured by reference; using it as the connection's context stops calls once
    // it is destroyed. Dark mode takes the dark window palette, light mode the application's
    // palette.
    const auto apply = [&window] {
        window.setPalette(AppearanceManager::isDarkMode() ? ThemePalette::darkWindow()
                                                          : QApplication::palette());
    };
    apply();
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::themeDidChange, &window,
                     apply);
}
