#pragma once

#include "Common/UI/StyledText.h"
#include "Onboarding/Views/OnboardingStackView.h"

// The onboarding's first page: a picture, what the tunnel service is, and Continue.
class GuideView : public OnboardingStackView {
    Q_OBJECT

  public:
    explicit GuideView(QWidget* parent = nullptr);

    const StyledText& title() const { return title_; }
    const StyledText& text() const { return text_; }

  private:
    StyledText title_;
    StyledText text_;
};
