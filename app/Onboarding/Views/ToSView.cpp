/*
 * Builds the privacy page: a title, a read-only text browser holding the privacy text with its
 * links, and a bottom bar with an acceptance note, Back and Accept. privacyText() composes the
 * body from localised keys: two headlines with their paragraphs, four data-usage items with a
 * medium-face lead-in, and two link lines. renderBody() colours this for the current palette and
 * writes it into the browser's document. changeEvent() calls renderBody() again on every palette
 * change, keeping the scroll position and cursor. Back and Accept reach backwardAction() and
 * forwardAction() through queued connections, so the manager can replace the page.
 */
#include "Onboarding/Views/ToSView.h"

#include "Common/Controls/FocusRing.h"
#include "Common/Model/LegalLinks.h"
#include "Common/UI/LinkOpening.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/ThemeColors.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/Views/OnboardingBottomButtonBarView.h"
#include "Onboarding/Views/OnboardingTransparentButton.h"
#include "Platform/TextAccessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>

namespace {

// A localised paragraph in `font`, with the standard line spacing and `paragraphSpacing` after it.
StyledText part(const QString& key, const QFont& font, qreal paragraphSpacing) {
    return StyledText(localizedString(key), font, std::nullopt, TextAlignment::natural,
                      StyleConstants::lineSpacing, paragraphSpacing);
}

// The runs of the text that carry a link.
std::vector<TextRange> linkRanges(const StyledText& text) {
    std::vector<TextRange> ranges;
    // Walks every position and merges neighbouring linked characters into one range. For example,
    // links at 3, 4, 5 and 9 give {3, 3} and {9, 1}.
    for (qsizetype at = 0; at < text.length(); ++at) {
        if (!text.attribute(TextAttribute::link, at)) continue;
        if (!ranges.empty() && ranges.back().end() == at)
            ++ranges.back().length;
        else
            ranges.push_back({at, 1});
    }
    return ranges;
}

}  // namespace

StyledText ToSView::privacyText() {
    std::vector<StyledText> parts;
    // Keys 1 and 2 each give a headline in the medium face with 12 after it, a line break, then
    // its paragraph with 8 after it.
    for (int n = 1; n <= 2; ++n) {
        StyledText headline = part(QStringLiteral("privacy_policy_headline_%1").arg(n),
                                   OnboardingStyle::mediumFont(), 12);
        headline.append(StyledText::newLine());
        headline.append(part(QStringLiteral("privacy_policy_paragraph_%1").arg(n),
                             OnboardingStyle::textFont(), 8));
        parts.push_back(std::move(headline));
    }
    for (int n = 1; n <= 4; ++n) {
        const QString leadIn =
            localizedString(QStringLiteral("privacy-policy-data-usage-prefix-%1").arg(n)) +
            QStringLiteral(": ");
        StyledText item(
            leadIn + localizedString(QStringLiteral("privacy-policy-data-usage-%1").arg(n)),
            OnboardingStyle::textFont(), std::nullopt, TextAlignment::natural,
            StyleConstants::lineSpacing, 8);
        // Only the lead-in, its label plus ": ", is set in the medium face. The rest of the item
        // keeps the book face.
        item.addAttribute(TextAttribute::font, OnboardingStyle::mediumFont(), leadIn);
        parts.push_back(std::move(item));
    }
    const std::pair<QString, const QUrl&> links[] = {
        {QStringLiteral("privacy-policy-about-privacy-policy"), LegalLinks::privacyPolicyURL()},
        {QStringLiteral("privacy-policy-about-terms-of-service"), LegalLinks::termsOfServiceURL()}};
    // The whole line carries its URL as a string. linkRanges() later finds it for colouring, and
    // the browser reports it when clicked.
    for (const auto& [key, url] : links) {
        StyledText link = part(key, OnboardingStyle::textFont(), 8);
        const TextRange whole{0, link.length()};
        link.addAttribute(TextAttribute::link, url.toString(), whole);
        // Shown as links are: underlined (and, once shown, in the link colour).
        link.addAttribute(TextAttribute::underlineStyle, 1, whole);
        parts.push_back(std::move(link));
    }
    StyledText text;
    // Parts are joined by one line break each, with none before the first or after the last.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text.append(StyledText::newLine());
        text.append(parts[i]);
    }
    return text;
}

ToSView::ToSView(QWidget* parent)
    : OnboardingStackView(parent),
      title_(localizedString(QStringLiteral("privacy-policy-title")), OnboardingStyle::titleFont(),
             std::nullopt, TextAlignment::center, 8, 0) {
    setObjectName(QStringLiteral("privacyView"));
    setAccessibleName(title_.string());  // its window's name

    // Read-only and selectable; the links open in the user's browser. No style sheet: one
    // would cut the view off from the popover's palette, and with it from the look.
    textView_ = new QTextBrowser;
    textView_->setObjectName(QStringLiteral("privacyText"));
    // The links open here rather than inside the view, so that the user hears of a link
    // that nothing could open.
    textView_->setOpenLinks(false);
    connect(textView_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& address) { openLink(address, this); });
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->viewport()->setAutoFillBackground(false);
    // A transparent Base lets the page's background show through the browser.
    QPalette transparent = textView_->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    textView_->setPalette(transparent);
    // This must follow the browser's creation, since renderBody() reads and writes its document
    // and scroll bar.
    renderBody();  // the reader starts at the title
    textView_->setAccessibleName(title_.string());
    offerLinksInText(*textView_);
    FocusRing::attach(
        *textView_);  // it has no frame, and no link is chosen when it takes the focus

    const int side = int(OnboardingStyle::smallInset);
    auto* scrollRow = new QWidget;
    auto* scrollLayout = new QHBoxLayout(scrollRow);
    scrollLayout->setContentsMargins(side, 0, side, 0);
    scrollLayout->addWidget(textView_);

    stack()->addSpacing(int(OnboardingStyle::imageTopInset));
    addArrangedSubview(makeImageView(QStringLiteral("privacy-policy")));
    addArrangedSubview(makeGap(OnboardingStyle::imageTextGap), true);
    // The scroll row is the only row with stretch, so the browser gets all the height the picture,
    // gap and bar leave.
    stack()->addWidget(scrollRow, 1);
    addArrangedSubview(bottomBarView(), true);
}

void ToSView::renderBody() {
    StyledText body = title_;
    body.append(StyledText::newLine());
    body.append(StyledText::newLine());
    body.append(privacyText());
    // The label colour of the look over all of it, then the links in the link colour.
    body.addAttribute(TextAttribute::foregroundColor, palette().color(QPalette::WindowText),
                      TextRange{0, body.length()});
    // The link colour is added after the label colour, so it replaces that colour on every linked
    // run.
    for (const TextRange& range : linkRanges(body))
        body.addAttribute(TextAttribute::foregroundColor, themeLinkColor(), range);
    // Drawn anew, the text keeps the reader's place: the insertions would leave the cursor,
    // and with it the view, at the end.
    QScrollBar* scroller = textView_->verticalScrollBar();
    // Scroll value and cursor are read before render() rewrites the document.
    const int position = scroller->value();
    const int cursorAt = textView_->textCursor().position();
    body.render(*textView_->document());
    QTextCursor cursor(textView_->document());
    // Clamped to characterCount() - 1, the last valid cursor position, because characterCount()
    // counts the final paragraph separator. For a 100-character text, characterCount() is 101 and
    // the cursor lands at 100 at most.
    cursor.setPosition(std::min(cursorAt, textView_->document()->characterCount() - 1));
    textView_->setTextCursor(cursor);
    // The scroll value is restored last, since setting the cursor may scroll to bring it into
    // view.
    scroller->setValue(position);
}

void ToSView::changeEvent(QEvent* event) {
    // The null check skips re-rendering while there is no text browser to draw into.
    OnboardingStackView::changeEvent(event);
    // The popover hands a new palette down when the look changes.
    if (event->type() == QEvent::PaletteChange && textView_) renderBody();
}

QWidget* ToSView::bottomBarView() {
    // The bar is built once, and later calls return that same bar.
    if (bottomBarView_) return bottomBarView_;
    auto* bar = new OnboardingBottomButtonBarView;
    bottomBarView_ = bar;

    auto* info = new QLabel;
    info->setObjectName(QStringLiteral("acceptInfo"));
    info->setWordWrap(true);
    const StyledText infoText(localizedString(QStringLiteral("privacy-policy-accept-info")),
                              OnboardingStyle::textFont(), std::nullopt, TextAlignment::left, 4, 0);
    setStyledText(*info, infoText);
    info->setAccessibleName(infoText.string());

    auto* back = TransparentButton::makeTransparentButton<OnboardingTransparentButton>(
        localizedString(QStringLiteral("back-button")));
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(back->text());
    // Queued like the forward button, since going back replaces and deletes this page.
    connect(back, &QPushButton::clicked, this, &OnboardingStackView::backwardAction,
            Qt::QueuedConnection);
    QPushButton* accept = makeForwardButton("accept-button", "acceptButton");

    auto* row = new QWidget;
    row->setFixedHeight(int(OnboardingStyle::buttonBarHeight));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, int(OnboardingStyle::buttonInset), 0);
    // Back and Accept sit 32 apart. The stretching widget pushes them right, leaving a 16 margin
    // at the right edge.
    rowLayout->setSpacing(int(2 * OnboardingStyle::buttonInset));
    rowLayout->addWidget(new QWidget, 1);
    rowLayout->addWidget(back);
    rowLayout->addWidget(accept);

    const int side = int(OnboardingStyle::smallInset);
    auto* column = new QVBoxLayout(bar);
    // 16 above the note, which is followed by the 64-high button row.
    column->setContentsMargins(0, int(2 * OnboardingStyle::smallInset), 0, 0);
    column->setSpacing(0);
    column->addWidget(info);
    column->addWidget(row);
    info->setContentsMargins(side, 0, side, 0);
    return bar;
}
