/*
 * Paints the onboarding pages' bottom bar. The constructor attaches a drop shadow with no offset,
 * so it spreads evenly on all sides. Each paint fills the whole rect with the bar grey for the
 * current dark or light setting.
 */
#include "Onboarding/Views/OnboardingBottomButtonBarView.h"

#include "Common/UI/AppearanceManager.h"
#include "Onboarding/OnboardingStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

OnboardingBottomButtonBarView::OnboardingBottomButtonBarView(QWidget* parent) : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(OnboardingStyle::barShadowBlurRadius);
    shadow->setColor(OnboardingStyle::barShadowColor());
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

void OnboardingBottomButtonBarView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), OnboardingStyle::barColor(AppearanceManager::isDarkMode()));
}
