#pragma once

#include "Common/Controls/TransparentButton.h"

// The onboarding's Back button: a borderless button whose title is set in the onboarding's
// button face, in the text colour of the current theme.
class OnboardingTransparentButton : public TransparentButton {
    Q_OBJECT

  public:
    explicit OnboardingTransparentButton(const QString& title, QWidget* parent = nullptr);
};
