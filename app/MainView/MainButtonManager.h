#pragma once

#include <memory>

class LoxoIPC;
class StatusItem;

// Shows the daemon's state on the status item: one image while disconnected, another in
// every other state. The image is a template, drawn in the text colour of the desktop's
// light or dark look, and redrawn when the look changes. Main thread only.
class MainButtonManager {
  public:
    explicit MainButtonManager(StatusItem& innerButton, std::shared_ptr<LoxoIPC> loxoIPC = nullptr);
    ~MainButtonManager();
    MainButtonManager(const MainButtonManager&) = delete;
    MainButtonManager& operator=(const MainButtonManager&) = delete;

    // Sets the image for the bridge's cached daemon status.
    void update();

  private:
    StatusItem& innerButton_;
    std::shared_ptr<LoxoIPC> loxoIPC_;
    // Lets the theme observer know whether this manager still exists.
    std::shared_ptr<MainButtonManager*> self_;
};
