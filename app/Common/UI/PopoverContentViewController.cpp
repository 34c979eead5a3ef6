/*
 * Wraps another view controller. loadView makes a container the size of the content's view, and
 * viewDidLoad adds the content as a child and moves its view inside. Each paint reads the theme
 * grey and applies it to the container and the popover frame, so a theme change shows on the next
 * repaint.
 */
#include "Common/UI/PopoverContentViewController.h"

#include "Common/UI/ThemeColors.h"
#include "Platform/Popover.h"

#include <QPainter>

PopoverContentViewController::PopoverContentViewController(
    std::shared_ptr<ViewController> contentViewController)
    : content_(std::move(contentViewController)) {}

QColor PopoverContentViewController::themeGrey() {
    return themeBackgroundGrey();
}

QWidget* PopoverContentViewController::loadView() {
    auto* view = new PopoverContentView;
    // The container copies the content view's geometry so both start the same size.
    view->setGeometry(content_->view()->geometry());
    return view;
}

void PopoverContentViewController::viewDidLoad() {
    addChildViewController(content_);
    content_->view()->setParent(view());  // keeps its own geometry
    content_->view()->show();
}

void PopoverContentView::paintEvent(QPaintEvent*) {
    const QColor grey = PopoverContentViewController::themeGrey();
    QPainter(this).fillRect(rect(), grey);
    // The popover's frame and arrow take the same grey.
    if (auto* popover = qobject_cast<Popover*>(window())) popover->setFrameColor(grey);
}
