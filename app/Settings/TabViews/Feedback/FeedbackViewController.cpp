#include "Settings/TabViews/Feedback/FeedbackViewController.h"

#include "Platform/Dispatch.h"

#include <QDesktopServices>

FeedbackViewController::FeedbackViewController(std::shared_ptr<FeedbackViewModel> viewModel)
    : viewModel_(std::move(viewModel)) {}

QWidget* FeedbackViewController::loadView() {
    mainView_ = new FeedbackView(viewModel_->helpCenterURL());
    mainView_->setDelegate(this, this);
    return mainView_;
}

void FeedbackViewController::viewDidLoad() {
    // Back on the tab while a submission still runs: show that it does.
    connect(mainView_, &SettingsTabView::willAppear, this, [this] {
        if (viewModel_->isSubmittingTicket()) mainView_->setSubmitting(true);
    });
}

void FeedbackViewController::submitFeedback(const QString& email, const QString& subject,
                                            const QString& body, bool shareDebugInfo,
                                            std::function<void(bool)> done) {
    // The submission holds the client, so it ends even when the window closes meanwhile.
    DispatchQueue::global().async(
        [model = viewModel_, email, subject, body, shareDebugInfo, done = std::move(done)] {
            const bool created = model->submitFeedback(email, subject, body, shareDebugInfo);
            DispatchQueue::main().async([done, created] { done(created); });
        });
}

void FeedbackViewController::openHelpCenter() {
    const QUrl url = viewModel_->helpCenterURL();
    if (!url.isValid() || url.isEmpty()) return;
    // Without a program that opens links nothing starts: the user gets the address.
    if (!QDesktopServices::openUrl(url) && mainView_) mainView_->showHelpCenterUnavailable(url);
}
