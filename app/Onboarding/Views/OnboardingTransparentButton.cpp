#include "Onboarding/Views/OnboardingTransparentButton.h"

#include "Onboarding/OnboardingStyle.h"

OnboardingTransparentButton::OnboardingTransparentButton(const QString& title, QWidget* parent)
    : TransparentButton(title, parent) {
    // The text colour comes from the popover's palette, which follows the theme.
    setFont(OnboardingStyle::buttonFont());
}
