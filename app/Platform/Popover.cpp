#include "Platform/Popover.h"

#include "Platform/Bundle.h"
#include "Platform/ThemePalette.h"
#include "Platform/ViewController.h"
#include "Platform/WindowAccessibility.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace {

QPalette paletteFor(Popover::Appearance appearance) {
    return ThemePalette::popover(appearance == Popover::Appearance::dark);
}

}  // namespace

Popover::Popover() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    // A dialog of the application, named after it until its content names it otherwise.
    setAccessibleName(Bundle::main().displayName());
    exposeAsWindow(*this, QAccessible::Dialog);
    setPalette(paletteFor(appearance_));
    frameColor_ = palette().color(QPalette::Window);
    arrowX_ = width() / 2;
    // At once, before the window system's events that follow the press: a click on the
    // icon of a tray that embeds it then shows the popover again after this close.
    connect(&pressesElsewhere_, &PointerPresses::pressed, this, &Popover::closeUnlessPressedOn);
}

Popover::~Popover() {
    // The content view belongs to its controller, which may outlive the popover.
    if (content_ && content_->isViewLoaded()) content_->view()->setParent(nullptr);
}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller) {
    if (content_ && content_->isViewLoaded()) {
        content_->view()->hide();
        content_->view()->setParent(nullptr);
    }
    content_ = std::move(controller);
    if (content_) {
        content_->view()->setParent(this);
        content_->view()->show();
    }
    layoutContent();
}

void Popover::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    setPalette(paletteFor(appearance));
    update();
}

void Popover::setFrameColor(const QColor& color) {
    if (color == frameColor_) return;
    frameColor_ = color;
    update();
}

void Popover::layoutContent() {
    const QSize contentSize = content_ ? content_->view()->size() : QSize(0, 0);
    setFixedSize(contentSize.width(), contentSize.height() + kArrowHeight);
    if (content_) content_->view()->move(0, arrowEdge_ == ArrowEdge::top ? kArrowHeight : 0);
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
    update();
}

void Popover::showRelativeTo(const QRect& anchor, Activation activation) {
    // A tool window, not a popup: popups grab the pointer and are left out of the
    // accessibility tree. The transient one closes itself when it loses activation.
    const Qt::WindowFlags flags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if ((windowFlags() & flags) != flags) setWindowFlags(flags);
    // The window manager must not hand it the keyboard on its own either.
    setAttribute(Qt::WA_ShowWithoutActivating, activation == Activation::keepKeyboard);
    moveRelativeTo(anchor);
    show();
    raise();
    if (behavior_ != Behavior::transient) return;
    if (activation == Activation::activate) {
        // The user's click that asked for it may reach this process after the click was
        // reported (a tray on the session bus): its press is no click elsewhere.
        pressesElsewhere_.stop();
        activateWindow();
    } else if (!isActiveWindow()) {
        pressesElsewhere_.start();
    }
}

void Popover::closeUnlessPressedOn(QPoint globalPosition) {
    if (!isVisible() || isActiveWindow() || behavior_ != Behavior::transient) return;
    // The corners and around the arrow lie outside the mask: clicks there reach the windows
    // below.
    const QRegion drawn = mask().isEmpty() ? QRegion(rect()) : mask();
    if (drawn.contains(mapFromGlobal(globalPosition))) return;
    performClose();
}

void Popover::moveRelativeTo(const QRect& anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());

    const int x = std::clamp(anchor.center().x() - width() / 2, area.left(),
                             std::max(area.left(), area.right() + 1 - width()));
    int y = anchor.bottom() + 1;
    arrowEdge_ = ArrowEdge::top;
    if (y + height() > area.bottom() + 1 && anchor.top() - height() >= area.top()) {
        y = anchor.top() - height();
        arrowEdge_ = ArrowEdge::bottom;
    }
    const int minArrow = kCornerRadius + kArrowWidth / 2;
    arrowX_ = std::clamp(anchor.center().x() - x, minArrow, std::max(minArrow, width() - minArrow));
    layoutContent();
    move(x, std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - height())));
}

void Popover::performClose() {
    hide();
}

QPainterPath Popover::shape() const {
    const qreal w = width();
    const qreal h = height();
    const bool top = arrowEdge_ == ArrowEdge::top;
    const QRectF body(0, top ? kArrowHeight : 0, w, h - kArrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    const qreal base = top ? body.top() + 1 : body.bottom() - 1;
    const qreal tip = top ? 0 : h;
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - kArrowWidth / 2.0, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + kArrowWidth / 2.0, base);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(), frameColor_);
}

bool Popover::event(QEvent* event) {
    // Once it has the keyboard, losing it closes the transient popover.
    if (event->type() == QEvent::WindowActivate) pressesElsewhere_.stop();
    if (event->type() == QEvent::WindowDeactivate && behavior_ == Behavior::transient &&
        isVisible())
        performClose();
    return QWidget::event(event);
}

void Popover::keyPressEvent(QKeyEvent* event) {
    // Escape does what a click elsewhere does; the application-defined one stays.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        behavior_ == Behavior::transient) {
        performClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    pressesElsewhere_.stop();
    QWidget::hideEvent(event);
    emit closed();
}
