#include "Common/Controls/GradientButton.h"

#include "Common/Controls/FocusRing.h"
#include "Common/UI/StyleConstants.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QPixmap roundedGradient(QSize size, const QColor& start, const QColor& end) {
    if (size.isEmpty()) return {};
    QPixmap image(size);
    image.fill(Qt::transparent);
    QLinearGradient gradient(0, 0, size.width(), 0);  // angle 0: start on the left
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), GradientButton::kCornerRadius,
                        GradientButton::kCornerRadius);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gradient);
    return image;
}

}  // namespace

GradientButton* GradientButton::makeGradientButton(const QString& title, const QColor& start,
                                                   const QColor& end, qreal minimumWidth,
                                                   QWidget* parent) {
    // A plain push button with the title, only to measure it. Its width is the title's with
    // the button's padding: the desktop styles' minimum push-button width would otherwise
    // hide the minimum width asked for.
    const QPushButton plain(title);
    const int measuredWidth = plain.fontMetrics().horizontalAdvance(title) + 2 * kTitlePadding;
    const QSize size(qMax(measuredWidth, qCeil(minimumWidth)), plain.sizeHint().height());

    auto* button = new GradientButton(title, parent);
    button->gradient_ = roundedGradient(size, start, end);
    button->setFlat(true);
    button->setFont(StyleConstants::brandBoldFont());
    button->setFixedSize(size);
    button->setAccessibleName(title);
    button->setProperty(FocusRing::kPaintsOwnRing, true);
    return button;
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!gradient_.isNull()) painter.drawPixmap(0, 0, gradient_);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Keyboard users see which button Space presses.
    if (hasFocus()) FocusRing::paint(painter, rect(), palette(), kCornerRadius);
}
