#include "Onboarding/Views/ToSView.h"

#include "Common/Model/LegalLinks.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/Views/OnboardingBottomButtonBarView.h"
#include "Onboarding/Views/OnboardingTransparentButton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>

namespace {

StyledText part(const QString& key, const QFont& font, qreal paragraphSpacing) {
    return StyledText(localizedString(key), font, std::nullopt, TextAlignment::natural,
                      StyleConstants::lineSpacing, paragraphSpacing);
}

}  // namespace

StyledText ToSView::privacyText() {
    std::vector<StyledText> parts;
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
        item.addAttribute(TextAttribute::font, OnboardingStyle::mediumFont(), leadIn);
        parts.push_back(std::move(item));
    }
    const std::pair<QString, const QUrl&> links[] = {
        {QStringLiteral("privacy-policy-about-privacy-policy"), LegalLinks::privacyPolicyURL()},
        {QStringLiteral("privacy-policy-about-terms-of-service"), LegalLinks::termsOfServiceURL()}};
    for (const auto& [key, url] : links) {
        StyledText link = part(key, OnboardingStyle::textFont(), 8);
        const TextRange whole{0, link.length()};
        link.addAttribute(TextAttribute::link, url.toString(), whole);
        // Shown as links are: underlined, in the link colour.
        link.addAttribute(TextAttribute::underlineStyle, 1, whole);
        link.addAttribute(TextAttribute::foregroundColor,
                          QGuiApplication::palette().color(QPalette::Link), whole);
        parts.push_back(std::move(link));
    }
    StyledText text;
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

    // Read-only and selectable; the links open in the user's browser. The text takes the
    // text colour of the theme from the popover.
    textView_ = new QTextBrowser;
    textView_->setObjectName(QStringLiteral("privacyText"));
    textView_->setOpenExternalLinks(true);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    StyledText body = title_;
    body.append(StyledText::newLine());
    body.append(StyledText::newLine());
    body.append(privacyText());
    body.render(*textView_->document());
    textView_->moveCursor(QTextCursor::Start);  // the reader starts at the title
    textView_->setAccessibleName(title_.string());

    const int side = int(OnboardingStyle::smallInset);
    auto* scrollRow = new QWidget;
    auto* scrollLayout = new QHBoxLayout(scrollRow);
    scrollLayout->setContentsMargins(side, 0, side, 0);
    scrollLayout->addWidget(textView_);

    stack()->addSpacing(int(OnboardingStyle::imageTopInset));
    addArrangedSubview(makeImageView(QStringLiteral("privacy-policy")));
    addArrangedSubview(makeGap(OnboardingStyle::imageTextGap), true);
    stack()->addWidget(scrollRow, 1);
    addArrangedSubview(bottomBarView(), true);
}

QWidget* ToSView::bottomBarView() {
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
    connect(back, &QPushButton::clicked, this, &OnboardingStackView::backwardAction,
            Qt::QueuedConnection);
    QPushButton* accept = makeForwardButton("accept-button", "acceptButton");

    auto* row = new QWidget;
    row->setFixedHeight(int(OnboardingStyle::buttonBarHeight));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, int(OnboardingStyle::buttonInset), 0);
    rowLayout->setSpacing(int(2 * OnboardingStyle::buttonInset));
    rowLayout->addWidget(new QWidget, 1);
    rowLayout->addWidget(back);
    rowLayout->addWidget(accept);

    const int side = int(OnboardingStyle::smallInset);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, int(2 * OnboardingStyle::smallInset), 0, 0);
    column->setSpacing(0);
    column->addWidget(info);
    column->addWidget(row);
    info->setContentsMargins(side, 0, side, 0);
    return bar;
}
