#include "Onboarding/Views/OnboardingStackView.h"

#include "Common/Controls/GradientButton.h"
#include "Common/UI/Localization.h"
#include "Onboarding/OnboardingStyle.h"
#include "Platform/Images.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr qreal kForwardButtonMinimumWidth = 75;
}

OnboardingStackView::OnboardingStackView(QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
}

void OnboardingStackView::addArrangedSubview(QWidget* view, bool fill) {
    stack_->addWidget(view, 0, fill ? Qt::Alignment() : Qt::AlignHCenter);
}

QWidget* OnboardingStackView::makeImageView(const QString& imageName) const {
    const QSize size(int(OnboardingStyle::imageWidth), int(OnboardingStyle::imageHeight));
    auto* image = new QLabel;
    image->setObjectName(QStringLiteral("onboardingImage"));
    image->setFixedSize(size);
    const QIcon icon = imageNamed(imageName);
    if (!icon.isNull()) image->setPixmap(icon.pixmap(size, devicePixelRatioF()));
    image->setAccessibleName(imageName);
    return image;
}

QPushButton* OnboardingStackView::makeForwardButton(const char* titleKey, const char* objectName) {
    auto* button = GradientButton::makeGradientButton(
        localizedString(QLatin1String(titleKey)), OnboardingStyle::gradientStart(),
        OnboardingStyle::gradientEnd(), kForwardButtonMinimumWidth);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(button->text());
    connect(button, &QPushButton::clicked, this, &OnboardingStackView::forwardAction,
            Qt::QueuedConnection);
    return button;
}

QWidget* OnboardingStackView::makeGap(qreal height) {
    auto* gap = new QWidget;
    gap->setFixedHeight(int(height));
    return gap;
}
