#pragma once

#include "Platform/Popover.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QScreen;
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
    // Why the popover is shown: the user clicked the status item, the user asked otherwise
    // (a second start), or a background event (a daemon update) brought it.
    enum class Reason { click, userRequest, background };

    // Shows the popover below the status item (StatusItem::main() unless given); nothing
    // when there is no status item. While the tray has not yet said where the icon is (at
    // login), the popover stands at the fallback place and moves under the icon as soon as
    // the tray reports it, for as long as the popover is shown. A click on an icon whose
    // place the tray does not report puts it at the pointer. The user's shows take the
    // keyboard; a background show leaves it where it is. A popover already shown is moved
    // to where this show would put it, and activated when the user asked. While it is shown
    // it is placed again whenever a screen's geometry changes.
    void showBelowStatusItem(Popover::Behavior behavior, const StatusItem* item = nullptr,
                             Reason reason = Reason::userRequest);
    void close();

    // How often the tray is asked where the icon is while the popover waits for it.
    static constexpr int kIconPlacePollMs = 200;

  private:
    PopoverPresenter(std::shared_ptr<Popover> popover,
                     std::shared_ptr<ViewController> viewController);
    void moveUnderIconOncePlaced();
    QRect anchor() const;
    void followScreen(QScreen* screen);
    void placeAgain();

    std::shared_ptr<Popover> popover_;
    std::shared_ptr<ViewController> viewController_;
    QPointer<const StatusItem> waitingFor_;
    Reason shownFor_ = Reason::userRequest;
    QTimer iconPlacePoll_;
};
