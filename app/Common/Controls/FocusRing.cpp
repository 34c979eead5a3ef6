#include "Common/Controls/FocusRing.h"

#include <QEvent>
#include <QPainter>

void FocusRing::attach(QWidget& control) {
    new FocusRing(control);
}

FocusRing::FocusRing(QWidget& control) : QWidget(&control), control_(control) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control.installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &control_) {
        switch (event->type()) {
            case QEvent::FocusIn:
                setGeometry(control_.rect());
                show();
                raise();
                break;
            case QEvent::FocusOut:
            case QEvent::Hide:
                hide();
                break;
            case QEvent::Resize:
                setGeometry(control_.rect());
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), palette());
}

void FocusRing::paint(QPainter& painter, const QRectF& area, const QPalette& palette,
                      qreal cornerRadius) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), kWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), cornerRadius,
                            cornerRadius);
}
