#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The application's one source of the current theme. Logs each change of the desktop's
// light or dark preference and then emits themeDidChange(), always on the main thread.
class AppearanceManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(Theme theme READ theme NOTIFY themeDidChange)

  public:
    enum class Theme { light = 0, dark = 1 };
    Q_ENUM(Theme)
    using ThemeObserver = std::function<void()>;

    // Made on first use (on the main thread) and kept for the life of the process.
    static AppearanceManager& shared();

    // Asks the desktop anew on every call.
    static bool isDarkMode();
    static Theme currentTheme() { return isDarkMode() ? Theme::dark : Theme::light; }
    static QString themeName(Theme theme);
    Theme theme() const { return currentTheme(); }

    // Calls `observer` on every theme change while `receiver` lives (a connection to
    // themeDidChange() with `receiver` as context). From another thread the connection is
    // made later, on the main queue.
    void addThemeObserver(const QObject* receiver, ThemeObserver observer);
    // Logs "Theme updated to: dark|light", then emits themeDidChange() (queued on the main
    // queue when not on the main thread).
    void notifyThemeChanged();

  signals:
    void themeDidChange();

  public slots:
    void themeChanged() { notifyThemeChanged(); }

  private:
    AppearanceManager();
};

class QWidget;

// Gives a window the look of the current theme (light or dark) and keeps it in step with
// every later change of the desktop's preference while the window lives.
void followAppearance(QWidget& window);
