#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// The application's one source of the current theme. Logs each change of the desktop's
// light or dark preference and calls the theme observers, always on the main thread.
class AppearanceManager : public QObject {
    Q_OBJECT

  public:
    enum class Theme { light = 0, dark = 1 };
    using ThemeObserver = std::function<void()>;

    // Made on first use (on the main thread) and kept for the life of the process.
    static AppearanceManager& shared();

    // Asks the desktop anew on every call.
    static bool isDarkMode();
    static Theme currentTheme() { return isDarkMode() ? Theme::dark : Theme::light; }
    static QString themeName(Theme theme);

    // Appends the observer; from another thread the append is queued on the main queue.
    // Observers are never removed: one that outlives its target must check it still exists.
    void addThemeObserver(ThemeObserver observer);
    // Logs "Theme updated to: dark|light", then calls each observer in order (queued on the
    // main queue when not on the main thread).
    void notifyThemeChanged();

    // Observers registered so far (main thread only).
    std::size_t themeObserverCount() const { return themeObservers_.size(); }

  public slots:
    void themeChanged() { notifyThemeChanged(); }

  private:
    AppearanceManager();
    void callObservers();

    std::vector<ThemeObserver> themeObservers_;
};
