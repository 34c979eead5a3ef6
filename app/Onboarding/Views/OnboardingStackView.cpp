/*
 * Base of the onboarding pages: a vertical layout with no margins or spacing, which subclasses
 * fill using helpers for pictures, gaps and the forward button. makeForwardButton() remembers the
 * last button it made. showEvent() gives that button the focus, and keyPressEvent() falls back to
 * it for Return and Enter.
 */
#include "Onboarding/Views/OnboardingStackView.h"

#include "Common/Controls/GradientButton.h"
#include "Common/UI/Localization.h"
#include "Onboarding/OnboardingStyle.h"
#include "Platform/Images.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Minimum width handed to the gradient button, in device-independent pixels.
constexpr qreal kForwardButtonMinimumWidth = 75;
}

OnboardingStackView::OnboardingStackView(QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
}

void OnboardingStackView::addArrangedSubview(QWidget* view, bool fill) {
    // An empty alignment lets the widget span the row's full width, while AlignHCenter keeps it at
    // its size hint, centred.
    stack_->addWidget(view, 0, fill ? Qt::Alignment() : Qt::AlignHCenter);
}

QWidget* OnboardingStackView::makeImageView(const QString& imageName) const {
    const QSize size(int(OnboardingStyle::imageWidth), int(OnboardingStyle::imageHeight));
    auto* image = new QLabel;
    image->setObjectName(QStringLiteral("onboardingImage"));
    image->setFixedSize(size);
    const QIcon icon = imageNamed(imageName);
    // The pixmap is drawn at the widget's device pixel ratio so it stays sharp on dense screens. A
    // missing image leaves the fixed-size label blank.
    if (!icon.isNull()) image->setPixmap(icon.pixmap(size, devicePixelRatioF()));
    return image;
}

QPushButton* OnboardingStackView::makeForwardButton(const char* titleKey, const char* objectName) {
    auto* button = GradientButton::makeGradientButton(
        localizedString(QLatin1String(titleKey)), OnboardingStyle::gradientStart(),
        OnboardingStyle::gradientEnd(), kForwardButtonMinimumWidth);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(button->text());
    // Queued, so the click handling finishes before the manager replaces and deletes this page.
    connect(button, &QPushButton::clicked, this, &OnboardingStackView::forwardAction,
            Qt::QueuedConnection);
    // Only the most recently made forward button is kept.
    forwardButton_ = button;
    return button;
}

void OnboardingStackView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new page is shown in place of the old one, whose focused button went with it.
    if (forwardButton_) forwardButton_->setFocus(Qt::OtherFocusReason);
}

void OnboardingStackView::keyPressEvent(QKeyEvent* event) {
    // The page's buttons are no dialog's: they leave Return to the page.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    // A focused button outside this page does not count, and the forward button is pressed
    // instead. Nothing happens when there is no such button or it is disabled. For example, with
    // Back focused on the privacy page, Return presses Back.
    QAbstractButton* pressed = focused && isAncestorOf(focused) ? focused : forwardButton_;
    if (pressed && pressed->isEnabled()) pressed->click();
}

QWidget* OnboardingStackView::makeGap(qreal height) {
    auto* gap = new QWidget;
    // The height is truncated to whole pixels.
    gap->setFixedHeight(int(height));
    return gap;
}
