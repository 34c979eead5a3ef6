/*
 * Draws a checkable button as a rounded pill with a round white knob. The pill is in the tint
 * colour when on and in the palette's Mid colour when off, is faded when disabled, and gets a
 * highlight ring when it has focus.
 */
#include "Common/Controls/ToggleSwitch.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setTintColor(const QColor& color) {
    tintColor_ = color;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return {77, 48};  // 48 high, 1.6 times as wide
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill fills the control, leaving room for the focus ring.
    const QRectF pill = QRectF(rect()).adjusted(3, 3, -3, -3);
    const qreal radius = pill.height() / 2;

    QColor fill = isChecked() ? tintColor_ : palette().color(QPalette::Mid);
    if (!isEnabled()) fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, radius, radius);

    const qreal knobInset = 3;
    const qreal knob = pill.height() - 2 * knobInset;
    // With the 77×48 hint the pill is 42 high and the knob 36, sitting 3 pixels in from the right
    // edge when on and from the left edge when off.
    const qreal knobX = isChecked() ? pill.right() - knobInset - knob : pill.left() + knobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, pill.top() + knobInset, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(pill.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}
