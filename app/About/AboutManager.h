#pragma once

// Opens the one About window, from the popover's menu; main thread only.
class AboutManager {
  public:
    AboutManager() = delete;

    // Activates the application and shows the About window, building it when it is not open.
    static void showAboutWindow();
};
