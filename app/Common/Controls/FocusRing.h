#pragma once

#include <QWidget>

class QPainter;

// A ring in the look's highlight colour (made to stand out from the window by 3.5:1) over a
// control that draws no focus of its own (flat
// buttons, read-only texts, link labels), shown while the control has the keyboard focus.
// It takes no clicks and no focus, and is hidden, so out of the accessibility tree, while
// the control has no focus.
class FocusRing final : public QWidget {
  public:
    static void attach(QWidget& control);
    // From now on every button and tab bar of the application gets a ring when it first
    // takes the focus: the style's own focus marks stand out from the window by far less
    // than 3:1. Once is enough; later calls do nothing.
    static void attachToStandardControls();
    // Draws the ring just inside `area`, for a control that paints its own focus.
    static void paint(QPainter& painter, const QRectF& area, const QPalette& palette,
                      qreal cornerRadius = kCornerRadius);
    // Set (true) on a control that paints its own ring: it gets none from
    // attachToStandardControls.
    static constexpr const char* kPaintsOwnRing = "paintsOwnFocusRing";

    static constexpr qreal kWidth = 2;
    static constexpr qreal kCornerRadius = 4;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit FocusRing(QWidget& control);
    QRect area() const;
    QWidget& control_;
};
