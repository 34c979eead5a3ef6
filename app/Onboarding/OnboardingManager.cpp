/*
 * Drives the onboarding popover. presentOnboarding() stores the completion and shows the guide
 * page. Each page's next() and back() signals lead to another page through show(), which sizes the
 * page, copies its accessible name and description to the popover and installs it as the
 * presenter's content. Page connections hold only a weak reference to the manager, so a signal
 * arriving after the owner dropped it does nothing. finishOnboarding() closes the popover and then
 * runs the completion, and reopen() brings the popover back on its current page.
 */
#include "Onboarding/OnboardingManager.h"

#include "Common/UI/CustomViewController.h"
#include "Common/UI/PopoverPresenter.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/Views/GuideView.h"
#include "Onboarding/Views/ToSView.h"

std::shared_ptr<OnboardingManager> OnboardingManager::create() {
    // The constructor is private, so std::make_shared cannot reach it. create() builds the shared
    // pointer itself, which the weak_from_this() calls in the page connections rely on.
    return std::shared_ptr<OnboardingManager>(new OnboardingManager);
}

OnboardingManager::OnboardingManager()
    : popoverPresenter_(PopoverPresenter::create(std::make_shared<Popover>())) {
    popoverPresenter_->popover().setObjectName(QStringLiteral("onboardingPopover"));
}

void OnboardingManager::presentOnboarding(Completion completion) {
    Log::info(QStringLiteral("Onboarding started"));
    completion_ = std::move(completion);
    showGuidePage();
}

void OnboardingManager::show(std::unique_ptr<OnboardingStackView> page) {
    // Every page is laid out at the fixed popover size of 332 by 405 device-independent pixels.
    page->setGeometry(0, 0, int(OnboardingStyle::popoverWidth),
                      int(OnboardingStyle::popoverHeight));
    // The window is read as the page: its title, and the text it explains.
    Popover& popover = popoverPresenter_->popover();
    popover.setAccessibleName(page->accessibleName());
    popover.setAccessibleDescription(page->accessibleDescription());
    // Installing a new content controller drops the previous page, which is why the page buttons
    // reach the manager through queued connections.
    popoverPresenter_->setContentViewController(
        std::make_shared<CustomViewController>(std::move(page)));
    // Application-defined: only finishOnboarding() closes it. The application is not
    // activated for it.
    if (!popoverPresenter_->popover().isShown())
        popoverPresenter_->showBelowStatusItem(Popover::Behavior::applicationDefined);
}

void OnboardingManager::showGuidePage() {
    auto page = std::make_unique<GuideView>();
    // The page is the connection's context, so the connection ends when the page is replaced and
    // deleted. The weak pointer covers the manager's own lifetime.
    QObject::connect(page.get(), &OnboardingStackView::next, page.get(),
                     [weakSelf = weak_from_this()] {
                         if (const auto self = weakSelf.lock()) self->showPrivacyPage();
                     });
    show(std::move(page));
}

void OnboardingManager::showPrivacyPage() {
    auto page = std::make_unique<ToSView>();
    QObject::connect(page.get(), &OnboardingStackView::next, page.get(),
                     [weakSelf = weak_from_this()] {
                         if (const auto self = weakSelf.lock()) self->finishOnboarding();
                     });
    QObject::connect(page.get(), &OnboardingStackView::back, page.get(),
                     [weakSelf = weak_from_this()] {
                         if (const auto self = weakSelf.lock()) self->showGuidePage();
                     });
    show(std::move(page));
}

void OnboardingManager::reopen() {
    // A missing view controller means no page was ever shown, and an already shown popover needs
    // nothing.
    if (!popoverPresenter_->viewController() || popoverPresenter_->popover().isShown()) return;
    popoverPresenter_->showBelowStatusItem(Popover::Behavior::applicationDefined);
}

void OnboardingManager::finishOnboarding() {
    Log::info(QStringLiteral("Onboarding finished"));
    // The popover is closed before the completion runs, since the owner may drop the manager
    // inside the completion.
    popoverPresenter_->close();
    // Stays stored: the owner drops the whole manager in its completion.
    if (completion_) completion_(LogResult());
}
