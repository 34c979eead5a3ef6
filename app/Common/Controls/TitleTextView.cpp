/*
 * Builds a settings row that puts a right-aligned, fixed-width title beside an editable text view
 * with a placeholder. A row that is not scrollable resizes its text view each time the document's
 * size changes, through fitHeightToText. setSingleLine turns wrapping off and pins the row to one
 * line's height. Scrollable rows keep their scroll bar and ignore setSingleLine. The placeholder
 * is rebuilt on every palette change, so its colour follows the theme.
 */
#include "Common/Controls/TitleTextView.h"

#include "Common/Controls/CustomTextView.h"
#include "Common/Controls/TitleDetailView.h"
#include "Common/UI/StyleConstants.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QtMath>

TitleTextView::TitleTextView(const QString& title, const QString& placeholder,
                             const QString& titleSuffix, qreal titleWidth, bool scrollable,
                             QWidget* parent)
    : QWidget(parent),
      titleLabel_(new QLabel(this)),
      detailTextView_(new CustomTextView(this)),
      placeholder_(placeholder) {
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setText(title + titleSuffix);
    titleLabel_->setFont(StyleConstants::textFont());
    titleLabel_->setAlignment(rowLabelAlignment(TextAlignment::right));
    titleLabel_->setFixedWidth(qRound(titleWidth));
    titleLabel_->setBuddy(detailTextView_);

    detailTextView_->setObjectName(QStringLiteral("detailTextView"));
    // The text view is named with the bare title, without the suffix.
    detailTextView_->setAccessibleName(title);
    detailTextView_->setFieldEditor(true);
    detailTextView_->setFont(StyleConstants::textFont());
    detailTextView_->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    updatePlaceholder();
    detailTextView_->setFrameShape(QFrame::Box);
    detailTextView_->setLineWidth(1);
    detailTextView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailTextView_->setLineWrapMode(QTextEdit::WidgetWidth);
    if (scrollable) {
        scrollView_ = detailTextView_;
        detailTextView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        detailTextView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(detailTextView_->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &TitleTextView::fitHeightToText);
        // Sets the height right away, without waiting for the first change in the document's size.
        fitHeightToText();
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(titleLabel_, 0, Qt::AlignTop);
    row->addWidget(detailTextView_, 1);
}

void TitleTextView::setSingleLine() {
    // A scrollable row keeps its wrapping and scroll bar.
    if (scrollView_) return;
    singleLine_ = true;
    detailTextView_->setLineWrapMode(QTextEdit::NoWrap);
    fitHeightToText();
}

void TitleTextView::fitHeightToText() {
    if (singleLine_) {
        // One line of the text's font, whatever the document holds.
        QTextDocument line;
        line.setDefaultFont(detailTextView_->document()->defaultFont());
        line.setDocumentMargin(detailTextView_->document()->documentMargin());
        line.setPlainText(QStringLiteral(" "));
        detailTextView_->setFixedHeight(qCeil(line.size().height()) +
                                        2 * detailTextView_->frameWidth());
        return;
    }
    const qreal textHeight = detailTextView_->document()->size().height();
    detailTextView_->setFixedHeight(qCeil(textHeight) + 2 * detailTextView_->frameWidth());
}

void TitleTextView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This runs after the base handler, so palette() already holds the new colours.
    if (event->type() == QEvent::PaletteChange) updatePlaceholder();
}

void TitleTextView::updatePlaceholder() {
    detailTextView_->setPlaceholderAttributedString(
        StyledText(placeholder_, StyleConstants::textFont(),
                   palette().color(QPalette::PlaceholderText), TextAlignment::left, 0, 0));
}
