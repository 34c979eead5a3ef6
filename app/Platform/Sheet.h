#pragma once

#include <memory>

class QWidget;
class ViewController;

// Sheets: a controller's view in a window-modal dialog over another window. The sheet keeps
// its controller alive until it is dismissed. Main thread only.
class Sheet {
  public:
    Sheet() = delete;

    // Shows `controller`'s view as a sheet over the window of `over`, titled with the view's
    // window title.
    static void present(QWidget* over, std::shared_ptr<ViewController> controller);
    // Closes the sheet that shows `controller`'s view; nothing when none does.
    static void dismiss(ViewController& controller);
    // Whether `controller`'s view is shown as a sheet now.
    static bool isPresented(ViewController& controller);
};
