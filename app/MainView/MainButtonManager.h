#pragma once

#include <QObject>

#include <memory>

class LoxoIPC;
class StatusItem;

// Shows the daemon's state on the status item: one image while disconnected, another in
// every other state. The image is a template, drawn in the text colour of the desktop's
// light or dark look, and redrawn when the look changes (a QObject, so that this ends with
// it). Main thread only.
class MainButtonManager : public QObject {
  public:
    MainButtonManager(StatusItem& innerButton, std::shared_ptr<LoxoIPC> loxoIPC);
    ~MainButtonManager() override;

    // Sets the image for the bridge's cached daemon status.
    void update();

  private:
    StatusItem& innerButton_;
    std::shared_ptr<LoxoIPC> loxoIPC_;
};
