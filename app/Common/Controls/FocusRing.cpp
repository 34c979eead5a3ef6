#include "Common/Controls/FocusRing.h"

#include "Common/UI/AppearanceManager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QTabBar>

#include <cmath>

namespace {

double relativeLuminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The look's highlight colour, mixed toward white on a dark look or black on a light one
// until it stands out by 3.5:1 (3:1 is the least a focus indicator needs, and its
// anti-aliased edges lose a little) from any backdrop of that look: every grey up to 100 on
// the dark look (windows, panes, fields), every grey from 200 up on the light one.
QColor ringColour(const QPalette& palette) {
    // The look, not the palette: a style sheet gives a control a palette of its own.
    const bool dark = AppearanceManager::isDarkMode();
    const QColor backdrop = dark ? QColor(100, 100, 100) : QColor(200, 200, 200);
    const QColor toward = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor highlight = palette.color(QPalette::Highlight).toRgb();
    QColor colour = highlight;
    for (int step = 1; step <= 10 && contrastRatio(colour, backdrop) < 3.5; ++step) {
        const double t = step / 10.0;  // a tenth further toward white (or black)
        colour = QColor::fromRgbF(float(highlight.redF() * (1 - t) + toward.redF() * t),
                                  float(highlight.greenF() * (1 - t) + toward.greenF() * t),
                                  float(highlight.blueF() * (1 - t) + toward.blueF() * t));
    }
    return colour;
}

// Gives a button or tab bar its ring as it takes the focus. The control's own filters run
// after the application's, so the new ring still hears of this focus.
class StandardControlRings final : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control ||
            !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QTabBar*>(control)))
            return false;
        if (!control->findChild<FocusRing*>(QStringLiteral("focusRing"),
                                            Qt::FindDirectChildrenOnly))
            FocusRing::attach(*control);
        return false;
    }
};

}  // namespace

void FocusRing::attach(QWidget& control) {
    new FocusRing(control);
}

void FocusRing::attachToStandardControls() {
    static StandardControlRings* const rings = [] {
        auto* filter = new StandardControlRings;  // lives as long as the application
        if (QCoreApplication* application = QCoreApplication::instance()) {
            filter->setParent(application);
            application->installEventFilter(filter);
        }
        return filter;
    }();
    (void)rings;
}

FocusRing::FocusRing(QWidget& control) : QWidget(&control), control_(control) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control.installEventFilter(this);
}

// Inside a framed control's frame, which the ring would otherwise only recolour.
QRect FocusRing::area() const {
    const auto* frame = qobject_cast<const QFrame*>(&control_);
    const int inset = frame ? frame->frameWidth() : 0;
    return control_.rect().adjusted(inset, inset, -inset, -inset);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &control_) {
        switch (event->type()) {
            case QEvent::FocusIn:
                setGeometry(area());
                show();
                raise();
                break;
            case QEvent::FocusOut:
            case QEvent::Hide:
                hide();
                break;
            case QEvent::Resize:
                setGeometry(area());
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
    painter.setPen(QPen(ringColour(palette), kWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), cornerRadius,
                            cornerRadius);
}
