#pragma once

#include "Platform/PointerPresses.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <memory>

class ViewController;

// A frameless popup with an arrow that points at the rectangle it was shown for: below the
// rectangle with the arrow on top, or above it with the arrow below when the screen has no
// room underneath. The frame, arrow included, is painted in one flat colour.
class Popover : public QWidget {
    Q_OBJECT

  public:
    enum class Behavior {
        applicationDefined = 0,  // stays until closed by the application
        transient = 1,           // closes when it loses activation: a click elsewhere
    };
    enum class Appearance { light, dark };
    // Whether showing takes the keyboard: only when the user asked for the popover; one
    // shown because of a background event leaves the keyboard where it is.
    enum class Activation { activate, keepKeyboard };
    enum class ArrowEdge { top, bottom };

    static constexpr int kArrowHeight = 10;
    static constexpr int kArrowWidth = 22;
    static constexpr int kCornerRadius = 6;

    Popover();
    ~Popover() override;

    // Shows the controller's view as the popover's content; the popover takes its size.
    void setContentViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }

    void setBehavior(Behavior behavior) { behavior_ = behavior; }
    Behavior behavior() const { return behavior_; }

    // Text and control colours of the light or dark look, for the content to inherit.
    void setAppearance(Appearance appearance);
    Appearance appearance() const { return appearance_; }

    // Colour of the frame and arrow; repaints when it changes.
    void setFrameColor(const QColor& color);
    QColor frameColor() const { return frameColor_; }

    // Shows the popover at the edge of `anchor` (global coordinates), kept on its screen.
    // A transient popover shown with `activate` (or activated later) takes the keyboard; a
    // popover already shown is moved, and activated when asked to. A transient one that has
    // not the keyboard closes on a click anywhere outside it, as the active one does.
    void showRelativeTo(const QRect& anchor, Activation activation = Activation::activate);
    // Moves the popover, shown or not, to the edge of `anchor` as showRelativeTo() places it.
    void moveRelativeTo(const QRect& anchor);
    bool isShown() const { return isVisible(); }
    void performClose();

    ArrowEdge arrowEdge() const { return arrowEdge_; }
    // Horizontal position of the arrow's tip, in the popover's coordinates.
    int arrowX() const { return arrowX_; }

  signals:
    void closed();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QPainterPath shape() const;
    void layoutContent();
    void closeUnlessPressedOn(QPoint globalPosition);

    std::shared_ptr<ViewController> content_;
    Behavior behavior_ = Behavior::applicationDefined;
    Appearance appearance_ = Appearance::light;
    QColor frameColor_;
    ArrowEdge arrowEdge_ = ArrowEdge::top;
    int arrowX_ = 0;
    // Clicks elsewhere, heard while a transient popover is shown without the keyboard: no
    // deactivation will come to close it.
    PointerPresses pressesElsewhere_;
};
