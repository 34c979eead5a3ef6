#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>

#include <memory>

class QSystemTrayIcon;

// The application's icon in the desktop's status area (the system tray). Some trays cannot
// say where the icon is, and some desktops have no tray at all; the anchor for popups below
// the icon then falls back to the pointer position of the last activation.
// The icon's activation is the status item's action.
class StatusItem : public QObject {
    Q_OBJECT

  public:
    StatusItem();
    ~StatusItem() override;

    // The status item the application made first, or null before there is one.
    static StatusItem* main();

    void setImage(const QIcon& image);
    QIcon image() const;
    void setToolTip(const QString& text);
    // Shows the icon, once it has an image; a tray that starts later takes it in.
    void show();
    // Whether the icon asks to be in the tray, whether one runs yet or not.
    bool isShown() const;
    bool isTrayAvailable() const;

    // Screen rectangle to anchor popups at: the icon's geometry when the tray reports where
    // it is, else a point-sized rectangle at the top right corner of the primary screen's
    // available area, where a panel's status area usually is.
    QRect anchorRect() const;
    // The same for a popup the user opened by clicking the icon: where the icon is when the
    // tray says so, else where the pointer was at the click (a tray that reports no
    // geometry), else anchorRect().
    QRect clickAnchorRect() const;
    // Whether the tray has reported where the icon is. An empty rectangle, or one at the
    // screen's origin (what some trays report before the icon is embedded, at login), is no
    // place yet.
    bool knowsIconPlace() const;

    // Whether the tray's activation of that reason is the user's click that opens the
    // popover: a click or double click; not the context-menu or middle-button click.
    static bool opensPopover(int activationReason);

  signals:
    // The user clicked the icon.
    void activated();

  protected:
    // The icon's geometry as the tray reports it now.
    virtual QRect reportedIconGeometry() const;

  private:
    void showOnceItHasAnImage();

    std::unique_ptr<QSystemTrayIcon> tray_;
    bool wantsShown_ = false;
    QPoint lastPointer_;
    bool hasPointer_ = false;
};
