#pragma once

class QWidget;

// Opens the one About window, from the popover's menu; main thread only.
class AboutManager {
  public:
    AboutManager() = delete;

    // Activates the application and shows the About window, building it when it is not
    // open; an open one is raised and activated.
    static void showAboutWindow();
    // The open window, or null.
    static QWidget* aboutWindow();
};
