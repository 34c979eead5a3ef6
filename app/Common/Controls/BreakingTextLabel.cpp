/*
 * Measures and paints the text with its own QTextLayout, so heightForWidth, sizeHint and
 * paintEvent all break lines the same way through layOut. Each call builds a fresh layout from
 * text() and nothing is cached, so a new text or font shows at the next layout pass or paint.
 */
#include "Common/Controls/BreakingTextLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

BreakingTextLabel::BreakingTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);  // tells the layouts that its height follows its width
    // Any width the layout gives; never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

qreal BreakingTextLabel::layOut(QTextLayout& layout, int width) const {
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as when the margins are wider than the label, is raised to 1,
        // so the layout is never given a negative line width.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int BreakingTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout(text());
    // Rounds the fractional text height up so the last line is not clipped, then adds the top and
    // bottom margins; the lines are laid out at the width left after the side margins.
    return qCeil(layOut(layout, width - margins.left() - margins.right())) + margins.top() +
           margins.bottom();
}

QSize BreakingTextLabel::sizeHint() const {
    // Keeps QLabel's preferred width and replaces its height with the wrapped height at that
    // width.
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), heightForWidth(hint.width())};
}

QSize BreakingTextLabel::minimumSizeHint() const {
    // As narrow as a character and a line high: layouts ask heightForWidth() for the rest.
    return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

void BreakingTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    QTextLayout layout(text());
    layOut(layout, area.width());
    // Disabled comes first, so a disabled label in the active window still gets the disabled
    // colour.
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    painter.setPen(palette().color(group, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}
