#include "Platform/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

StatusItem* gMainItem = nullptr;

// An empty rectangle, or one at the screen's origin, is no place of the icon yet.
bool isIconPlace(const QRect& geometry) {
    return !geometry.isEmpty() && geometry.topLeft() != QPoint(0, 0);
}

}  // namespace

StatusItem::StatusItem() : tray_(std::make_unique<QSystemTrayIcon>(this)) {
    if (!gMainItem) gMainItem = this;
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!opensPopover(reason)) return;
                lastPointer_ = QCursor::pos();
                hasPointer_ = true;
                emit activated();
            });
}

StatusItem::~StatusItem() {
    if (gMainItem == this) gMainItem = nullptr;
}

StatusItem* StatusItem::main() {
    return gMainItem;
}

void StatusItem::setImage(const QIcon& image) {
    tray_->setIcon(image);
    if (wantsShown_) showOnceItHasAnImage();
}

QIcon StatusItem::image() const {
    return tray_->icon();
}

void StatusItem::setToolTip(const QString& text) {
    tray_->setToolTip(text);
}

void StatusItem::show() {
    wantsShown_ = true;
    showOnceItHasAnImage();
}

void StatusItem::showOnceItHasAnImage() {
    // A tray icon shown without an image is an empty slot in the panel; the launch sequence
    // gives it its image soon after the program entry asked to show it. It is shown even
    // while no tray runs: at login the tray may start after the application, and takes the
    // icon in when it comes.
    if (tray_->icon().isNull() || tray_->isVisible()) return;
    tray_->show();
}

bool StatusItem::isShown() const {
    return tray_->isVisible();
}

bool StatusItem::isTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect StatusItem::reportedIconGeometry() const {
    return tray_->geometry();
}

bool StatusItem::knowsIconPlace() const {
    return isIconPlace(reportedIconGeometry());
}

bool StatusItem::opensPopover(int activationReason) {
    return activationReason == QSystemTrayIcon::Trigger ||
           activationReason == QSystemTrayIcon::DoubleClick;
}

QRect StatusItem::clickAnchorRect() const {
    if (const QRect icon = reportedIconGeometry(); isIconPlace(icon)) return icon;
    if (hasPointer_) return QRect(lastPointer_, QSize(1, 1));
    return anchorRect();
}

QRect StatusItem::anchorRect() const {
    if (const QRect icon = reportedIconGeometry(); isIconPlace(icon)) return icon;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(QCursor::pos(), QSize(1, 1));
    const QRect area = screen->availableGeometry();
    return QRect(area.right(), area.top(), 1, 1);
}
