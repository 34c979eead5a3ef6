#pragma once

#include "Platform/Popover.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class StatusItem;
class ViewController;

// Holds a popover shown below the status item, with its content wrapped in a container
// that paints it in the theme's grey, and keeps its look in step with the theme. A QObject
// so that its theme connection ends with it.
class PopoverPresenter : public QObject, public std::enable_shared_from_this<PopoverPresenter> {
  public:
    // Applies the current appearance and follows every theme change while it lives.
    static std::shared_ptr<PopoverPresenter> create(
        std::shared_ptr<Popover> popover, std::shared_ptr<ViewController> viewController = nullptr);

    Popover& popover() const { return *popover_; }
    const std::shared_ptr<ViewController>& viewController() const { return viewController_; }

    void updateAppearance();
    // Shows the controller's view inside a new container.
    void setContentViewController(std::shared_ptr<ViewController> viewController);
    // Shows the popover below the status item (StatusItem::main() unless given); nothing
    // when there is no status item. While the tray has not yet said where the icon is (at
    // login), the popover stands at the fallback place and moves under the icon as soon as
    // the tray reports it, for as long as the popover is shown.
    void showBelowStatusItem(Popover::Behavior behavior, const StatusItem* item = nullptr);
    void close();

    // How often the tray is asked where the icon is while the popover waits for it.
    static constexpr int kIconPlacePollMs = 200;

  private:
    PopoverPresenter(std::shared_ptr<Popover> popover,
                     std::shared_ptr<ViewController> viewController);
    void moveUnderIconOncePlaced();

    std::shared_ptr<Popover> popover_;
    std::shared_ptr<ViewController> viewController_;
    QPointer<const StatusItem> waitingFor_;
    QTimer iconPlacePoll_;
};
