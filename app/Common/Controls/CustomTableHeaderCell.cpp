/*
 * Lets the style draw each header section's background, then draws the title itself so that it can
 * sit inside optional insets. titleRect gives that placement, both for painting and for any
 * caller.
 */
#include "Common/Controls/CustomTableHeaderCell.h"

#include "Common/UI/StyleConstants.h"

#include <QPainter>
#include <QStyleOptionHeader>

CustomTableHeaderCell::CustomTableHeaderCell(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setFont(StyleConstants::headerFont());
}

void CustomTableHeaderCell::setTextInsets(std::optional<QMargins> insets) {
    textInsets_ = insets;
    // Repaints at once, so the new insets show without waiting for another change.
    viewport()->update();
}

QRect CustomTableHeaderCell::titleRect(const QRect& sectionRect) const {
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = sectionRect;
    // Insets shrink the style's own label rectangle: a label area 100 wide with left and right
    // insets of 8 leaves 84.
    const QRect plain = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    return textInsets_ ? plain.marginsRemoved(*textInsets_) : plain;
}

void CustomTableHeaderCell::paintSection(QPainter* painter, const QRect& rect,
                                         int logicalIndex) const {
    // The section's background as the style draws it, then the title alone.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    // CE_HeaderSection draws only the section's bevel and not its label, so the title is drawn
    // once, below.
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    // Without a model there is no title to fetch, and the section keeps only its background.
    if (!model()) return;
    const QString title = model()->headerData(logicalIndex, orientation()).toString();
    // save and restore keep this font and pen from carrying over into the painting of other
    // sections.
    painter->save();
    painter->setFont(font());
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(titleRect(rect), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      title);
    painter->restore();
}
