#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/Feedback/FeedbackView.h"
#include "Settings/TabViews/Feedback/FeedbackViewModel.h"

#include <QPointer>

#include <memory>

// Owns the Feedback tab's view and its help-desk client; runs each submission on the
// global queue so that the window stays responsive.
class FeedbackViewController final : public ViewController, public FeedbackViewViewDelegate {
  public:
    explicit FeedbackViewController(
        std::shared_ptr<FeedbackViewModel> viewModel = std::make_shared<FeedbackViewModel>());

    FeedbackView* mainView() const { return mainView_; }
    const std::shared_ptr<FeedbackViewModel>& viewModel() const { return viewModel_; }

    void submitFeedback(const QString& email, const QString& subject, const QString& body,
                        bool shareDebugInfo, std::function<void(bool)> done) override;
    void openHelpCenter() override;

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    std::shared_ptr<FeedbackViewModel> viewModel_;
    QPointer<FeedbackView> mainView_;
};
