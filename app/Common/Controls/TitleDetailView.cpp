/*
 * Lays out a settings row as two word-wrapped plain-text labels side by side, the title and then
 * the detail, and maps the project's text alignments to Qt label alignments pinned to the top. The
 * title gets a fixed width when one is given, or else shares the row with the detail.
 */
#include "Common/Controls/TitleDetailView.h"

#include "Common/UI/StyleConstants.h"

#include <QHBoxLayout>
#include <QLabel>

Qt::Alignment rowLabelAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::left:
            // AlignAbsolute keeps left and right from swapping in right-to-left layouts, while
            // natural uses AlignLeading, which does swap.
            return Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop;
        case TextAlignment::right:
            return Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop;
        case TextAlignment::center:
            return Qt::AlignHCenter | Qt::AlignTop;
        case TextAlignment::justified:
            return Qt::AlignJustify | Qt::AlignTop;
        case TextAlignment::natural:
            return Qt::AlignLeading | Qt::AlignTop;
    }
    // This is reached only for a value outside the enumeration.
    return Qt::AlignLeading | Qt::AlignTop;
}

namespace {

QLabel* rowLabel(const QString& text, const QFont& font, TextAlignment alignment,
                 const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    // The text is shown as plain text, so markup in texts from outside is shown as written and
    // never rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(rowLabelAlignment(alignment));
    return label;
}

}  // namespace

TitleDetailView::TitleDetailView(const QString& title, const QString& detail,
                                 const QString& titleSuffix, qreal titleWidth, qreal spacing,
                                 TextAlignment titleAlignment, QWidget* parent)
    : QWidget(parent),
      titleLabel_(rowLabel(title + titleSuffix, StyleConstants::titleFont(), titleAlignment,
                           "titleLabel", this)),
      detailLabel_(
          rowLabel(detail, StyleConstants::textFont(), TextAlignment::left, "detailLabel", this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(spacing));
    row->addWidget(titleLabel_);
    // Stretch 1 gives the detail all the width the title does not take.
    row->addWidget(detailLabel_, 1);
    // Assistive technologies read the detail as it is, labelled by the title.
    titleLabel_->setBuddy(detailLabel_);
    if (titleWidth > 0) titleLabel_->setFixedWidth(qRound(titleWidth));
}
