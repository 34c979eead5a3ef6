/*
 * Shows a popover anchored to a status item and keeps it placed. A timer polls the item until the
 * tray reports where its icon is, then moves the popover under it. Screen geometry changes and
 * added or removed screens also place it again while it is shown. Presenters come only from
 * create, which applies the current appearance and registers a theme observer tied to the
 * presenter's lifetime. waitingFor_ and shownFor_ remember the last show, so every later move
 * computes the same anchor.
 */
#include "Common/UI/PopoverPresenter.h"

#include "Common/UI/AppearanceManager.h"
#include "Common/UI/PopoverContentViewController.h"
#include "Platform/StatusItem.h"

#include <QGuiApplication>
#include <QScreen>

PopoverPresenter::PopoverPresenter(std::shared_ptr<Popover> popover,
                                   std::shared_ptr<ViewController> viewController)
    : popover_(std::move(popover)), viewController_(std::move(viewController)) {
    iconPlacePoll_.setInterval(kIconPlacePollMs);
    connect(&iconPlacePoll_, &QTimer::timeout, this, [this] { moveUnderIconOncePlaced(); });
    // A closed popover waits for nothing.
    connect(popover_.get(), &Popover::closed, this, [this] { iconPlacePoll_.stop(); });
    // A shown popover stays on screen when the screens change (a new resolution, a monitor
    // unplugged).
    for (QScreen* screen : QGuiApplication::screens()) followScreen(screen);
    // A new screen is followed for its own geometry changes, and the popover is placed again at
    // once.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        followScreen(screen);
        placeAgain();
    });
    // Queued so the placement runs after the removal has been handled, not while the screen is
    // still being taken away.
    connect(
        qApp, &QGuiApplication::screenRemoved, this, [this] { placeAgain(); },
        Qt::QueuedConnection);
}

void PopoverPresenter::followScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { placeAgain(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { placeAgain(); });
}

std::shared_ptr<PopoverPresenter> PopoverPresenter::create(
    std::shared_ptr<Popover> popover, std::shared_ptr<ViewController> viewController) {
    std::shared_ptr<PopoverPresenter> presenter(
        new PopoverPresenter(std::move(popover), std::move(viewController)));
    presenter->updateAppearance();
    AppearanceManager::shared().addThemeObserver(
        presenter.get(), [self = presenter.get()] { self->updateAppearance(); });
    return presenter;
}

void PopoverPresenter::updateAppearance() {
    popover_->setAppearance(AppearanceManager::isDarkMode() ? Popover::Appearance::dark
                                                            : Popover::Appearance::light);
}

void PopoverPresenter::setContentViewController(std::shared_ptr<ViewController> viewController) {
    viewController_ = std::move(viewController);
    popover_->setContentViewController(
        std::make_shared<PopoverContentViewController>(viewController_));
}

void PopoverPresenter::showBelowStatusItem(Popover::Behavior behavior, const StatusItem* item,
                                           Reason reason) {
    // Without an explicit item the main status item is used; with neither, the call does nothing.
    if (!item) item = StatusItem::main();
    if (!item) return;
    popover_->setBehavior(behavior);
    // Both fields must be set before showRelativeTo, because anchor() reads them.
    waitingFor_ = item;
    shownFor_ = reason;
    popover_->showRelativeTo(anchor(), reason == Reason::background
                                           ? Popover::Activation::keepKeyboard
                                           : Popover::Activation::activate);
    // A known place needs no polling, so a poll left over from an earlier show is stopped.
    if (item->knowsIconPlace())
        iconPlacePoll_.stop();
    else
        iconPlacePoll_.start();
}

QRect PopoverPresenter::anchor() const {
    if (!waitingFor_) return {};
    // Only a click uses the click anchor; user requests and background shows use the item's
    // ordinary anchor rect.
    return shownFor_ == Reason::click ? waitingFor_->clickAnchorRect() : waitingFor_->anchorRect();
}

void PopoverPresenter::moveUnderIconOncePlaced() {
    // The poll ends itself when the item has been destroyed (the QPointer is null) or the popover
    // is no longer shown.
    if (!waitingFor_ || !popover_->isShown()) {
        iconPlacePoll_.stop();
        return;
    }
    // Still unknown: keep waiting for the next tick, every kIconPlacePollMs (200 ms).
    if (!waitingFor_->knowsIconPlace()) return;
    iconPlacePoll_.stop();
    popover_->moveRelativeTo(anchor());
}

void PopoverPresenter::placeAgain() {
    // Nothing to move when the popover is hidden or its item is gone.
    if (waitingFor_ && popover_->isShown()) popover_->moveRelativeTo(anchor());
}

void PopoverPresenter::close() {
    popover_->performClose();
}
