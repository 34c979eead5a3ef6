/*
 * Builds the first onboarding page from top to bottom: the top inset, the picture, a gap, one
 * word-wrapped label holding the title and the guide text, a stretch, and the bottom bar with
 * Continue at its right. Title and text are kept as separate styled texts, so the page's
 * accessible name and description can come from them. The Continue button made here is the one
 * that showEvent() focuses and that Return presses.
 */
#include "Onboarding/Views/GuideView.h"

#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/Views/OnboardingBottomButtonBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

GuideView::GuideView(QWidget* parent)
    : OnboardingStackView(parent),
      title_(localizedString(QStringLiteral("guide-about-loxo-title")),
             OnboardingStyle::titleFont(), std::nullopt, TextAlignment::center,
             StyleConstants::lineSpacing, 0),
      text_(localizedString(QStringLiteral("guide-about-loxo-text")), OnboardingStyle::textFont(),
            std::nullopt, TextAlignment::natural, 4, 0) {
    setObjectName(QStringLiteral("guideView"));
    // The page's window is named by the title and described by the guide.
    setAccessibleName(title_.string());
    setAccessibleDescription(text_.string());

    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("guideText"));
    label->setWordWrap(true);
    // Title and text share one label, with an empty line (two line breaks) between them, so they
    // wrap as a single block.
    StyledText body = title_;
    body.append(StyledText::newLine());
    body.append(StyledText::newLine());
    body.append(text_);
    setStyledText(*label, body);
    label->setAccessibleName(body.string());

    QPushButton* continueButton = makeForwardButton("continue-button", "continueButton");

    auto* bar = new OnboardingBottomButtonBarView;
    bar->setFixedHeight(int(OnboardingStyle::buttonBarHeight));
    auto* row = new QHBoxLayout(bar);
    const int inset = int(OnboardingStyle::buttonInset);
    // buttonInset is 16, so the margins are 0 on the left and 16 on the top, right and bottom.
    row->setContentsMargins(0, inset, inset, 16);
    // The stretching empty widget pushes Continue to the right edge.
    row->addWidget(new QWidget, 1);
    row->addWidget(continueButton);

    const int side = int(OnboardingStyle::smallInset);
    stack()->addSpacing(int(OnboardingStyle::imageTopInset));
    addArrangedSubview(makeImageView(QStringLiteral("comet-with-bg")));
    addArrangedSubview(makeGap(OnboardingStyle::imageTextGap), true);
    stack()->addWidget(label);
    label->setContentsMargins(side, 0, side, 0);
    // The stretch takes the spare height, so the bar stays at the page's bottom.
    stack()->addStretch(1);
    addArrangedSubview(bar, true);
}
