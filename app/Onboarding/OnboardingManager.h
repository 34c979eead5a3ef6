#pragma once

#include "Common/Logging/Log.h"

#include <functional>
#include <memory>
#include <optional>

class OnboardingStackView;
class PopoverPresenter;

// Leads a device without registration through the onboarding, in a popover of its own below
// the status item: the guide page, then the privacy page with Back and Accept. Accept closes
// the popover and calls the completion, whose owner then asks for a registration. The popover
// stays open until then. Main thread only.
class OnboardingManager : public std::enable_shared_from_this<OnboardingManager> {
  public:
    using Completion = std::function<void(LogResult)>;

    static std::shared_ptr<OnboardingManager> create();

    // Shows the guide page and keeps `completion` (replacing an earlier one).
    void presentOnboarding(Completion completion);
    // Shows `page` in the popover, opening the popover when it is not shown.
    void show(std::unique_ptr<OnboardingStackView> page);
    void showPrivacyPage();
    void showGuidePage();
    // Shows the popover again, on the page it showed, when something else (the window
    // manager) closed it; nothing while it is shown or before a page was shown.
    void reopen();
    // Closes the popover and calls the completion with no error.
    void finishOnboarding();

    const std::shared_ptr<PopoverPresenter>& popoverPresenter() const { return popoverPresenter_; }

  private:
    OnboardingManager();

    Completion completion_;
    std::shared_ptr<PopoverPresenter> popoverPresenter_;
};
