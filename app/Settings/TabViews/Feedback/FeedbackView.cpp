/*
 * Builds the feedback form and runs a submission. The form has a help-center link, address,
 * subject and description fields, a share-debug-info box and a submit button with a spinner.
 * submitButtonClicked() validates through FeedbackViewModel, then emits didSubmitFeedback with a
 * completion; setDelegate() connects that signal to the delegate. While a submission is pending
 * the button is disabled and the spinner shows. showOutcome() undoes this and either clears the
 * form or keeps it. Alerts appear only while the window is visible, and alert_ holds the latest
 * one.
 */
#include "Settings/TabViews/Feedback/FeedbackView.h"

#include "Common/Controls/CustomTextView.h"
#include "Common/Controls/FocusRing.h"
#include "Common/Controls/SettingCheckBox.h"
#include "Common/Controls/SettingsBuildingBlocks.h"
#include "Common/Controls/TitleTextView.h"
#include "Common/UI/Alert.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/TextAccessibility.h"
#include "Settings/TabViews/Feedback/FeedbackViewModel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The titles' column fits the widest title, "Email address:", in the fallback face, whose
// letters are wider than the brand face's; the spacing fits its taller rows.
constexpr int kTitleWidth = 120;
constexpr int kFormSpacing = 12;
// The description field's height in pixels; longer text scrolls inside it.
constexpr int kDescriptionHeight = 160;

// Looks up the localized string for a Latin-1 key.
QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

// Adds a titled row to `form` and returns its text view, passed through named() with objectName
// and the title.
CustomTextView* addField(QVBoxLayout& form, const char* titleKey, const char* placeholderKey,
                         const char* objectName, bool scrollable) {
    // A null placeholderKey gives no placeholder, as for the address field.
    auto* row = new TitleTextView(text(titleKey), placeholderKey ? text(placeholderKey) : QString(),
                                  QStringLiteral(": "), kTitleWidth, scrollable);
    // The row's name is the field's name plus "Row", for example "emailAddressValueRow".
    row->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Row"));
    // The short fields stay one line high: the window does not grow with them.
    if (!scrollable) {
        row->setSingleLine();
        offerAsSingleLineField(*row->detailTextView());
    }
    FocusRing::attach(*row->detailTextView());  // its frame looks the same focused
    form.addWidget(row);
    return named(row->detailTextView(), objectName, text(titleKey));
}

}  // namespace

FeedbackView::FeedbackView(const QUrl& helpCenterURL, QWidget* parent) : SettingsTabView(parent) {
    setObjectName(QStringLiteral("feedbackView"));
    QVBoxLayout* stack = makeMainStack(false);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(0, 8, 0, 8);
    form->setSpacing(kFormSpacing);
    stack->addLayout(form);
    stack->addStretch();

    auto* helpCenter = new QLabel;  // read as the sentence it shows, link included
    helpCenter->setObjectName(QStringLiteral("helpCenterLink"));
    FocusRing::attach(*helpCenter);
    helpCenter->setTextFormat(Qt::RichText);
    // Both texts and the URL are HTML-escaped, so markup in a translation shows as typed. The link
    // is white in dark mode and takes the palette's link colour otherwise, chosen once here.
    helpCenter->setText(text("feedback-help-center-text").toHtmlEscaped() +
                        QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                            .arg(helpCenterURL.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                 AppearanceManager::isDarkMode()
                                     ? QStringLiteral("white")
                                     : QApplication::palette().color(QPalette::Link).name(),
                                 text("feedback-help-center-link").toHtmlEscaped()));
    helpCenter->setFont(StyleConstants::buttonFont());
    helpCenter->setAlignment(Qt::AlignCenter);
    helpCenter->setWordWrap(true);
    // Activating the link only emits linkActivated. That is forwarded as didAskForHelpCenter,
    // which the delegate turns into openHelpCenter().
    helpCenter->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(helpCenter, &QLabel::linkActivated, this, &FeedbackView::didAskForHelpCenter);
    offerLabelAsLink(*helpCenter);
    form->addWidget(helpCenter);

    emailAddressValue_ =
        addField(*form, "feedback-email-address", nullptr, "emailAddressValue", false);
    emailSubjectValue_ =
        addField(*form, "feedback-subject", "feedback-subject-default", "emailSubjectValue", false);
    emailDescriptionValue_ = addField(*form, "feedback-description", "feedback-description-default",
                                      "emailDescriptionValue", true);
    // Unlike the one-line fields, the description gets a fixed taller box.
    emailDescriptionValue_->setFixedHeight(kDescriptionHeight);
    // Return in the description starts a new line; in the other fields it ends editing.
    emailDescriptionValue_->installEventFilter(this);

    shareDebugInfoCheckBox_ = makeSettingCheckBox(text("feedback-share-debug"));
    named(shareDebugInfoCheckBox_, "shareDebugInfoCheckBox", text("feedback-share-debug"));
    shareDebugInfoCheckBox_->saveSetting(shareDebugInfoCheckBox_);
    submitButton_ = named(new QPushButton(text("feedback-submit-button")), "submitButton",
                          text("feedback-submit-button"));
    submitButton_->setFont(StyleConstants::buttonFont());
    connect(submitButton_, &QPushButton::clicked, this, &FeedbackView::submitButtonClicked);
    loadingIndicator_ = named(new QProgressBar, "loadingIndicator", text("feedback-submit-button"));
    loadingIndicator_->setRange(0, 0);  // turns without a measure of progress
    loadingIndicator_->setTextVisible(false);
    loadingIndicator_->setMaximumWidth(80);
    loadingIndicator_->hide();
    auto* bottom = new QHBoxLayout;
    // The indent is 120 + 6 = 126 pixels, so the check box starts under the fields rather than
    // under their titles.
    bottom->setContentsMargins(kTitleWidth + 6, 0, 0, 0);
    bottom->addWidget(shareDebugInfoCheckBox_);
    bottom->addStretch();
    bottom->addWidget(loadingIndicator_);
    bottom->addWidget(submitButton_);
    form->addLayout(bottom);

    // Sets the keyboard order: address, subject, description, check box, submit.
    setTabOrder(emailAddressValue_, emailSubjectValue_);
    setTabOrder(emailSubjectValue_, emailDescriptionValue_);
    setTabOrder(emailDescriptionValue_, shareDebugInfoCheckBox_);
    setTabOrder(shareDebugInfoCheckBox_, submitButton_);
}

bool FeedbackView::eventFilter(QObject* watched, QEvent* event) {
    // Return or Enter, with Shift or no modifier, becomes a newline. Returning true keeps the key
    // from the text view. With Control or Alt held the key passes through.
    if (watched == emailDescriptionValue_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            emailDescriptionValue_->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    // Every other event goes on to the base class.
    return SettingsTabView::eventFilter(watched, event);
}

void FeedbackView::setDelegate(FeedbackViewViewDelegate* delegate, const QObject* context) {
    // Earlier connections are cleared first. With a null delegate or context none are made, and
    // submitButtonClicked() then shows failure at once.
    delegateConnections_.clear();
    if (!delegate || !context) return;
    // Qt drops each connection when `context` is destroyed and runs the lambdas in its thread.
    delegateConnections_.replace({
        connect(this, &FeedbackView::didSubmitFeedback, context,
                [delegate](const QString& email, const QString& subject, const QString& body,
                           bool shareDebugInfo, std::function<void(bool)> done) {
                    delegate->submitFeedback(email, subject, body, shareDebugInfo, std::move(done));
                }),
        connect(this, &FeedbackView::didAskForHelpCenter, context,
                [delegate] { delegate->openHelpCenter(); }),
    });
}

void FeedbackView::submitButtonClicked() {
    const QString email = emailAddressValue_->toPlainText();
    const QString subject = emailSubjectValue_->toPlainText();
    const QString body = emailDescriptionValue_->toPlainText();
    // A box with no setting counts as not sharing.
    const bool share = shareDebugInfoCheckBox_->setting().value_or(false);
    // The failure is a localization key. Its text is shown in an alert and nothing is sent.
    if (const auto failure = FeedbackViewModel::validationFailure(email, subject, body)) {
        showAlert(localizedString(*failure), {}, false, QMessageBox::Warning, submitButton_);
        return;
    }
    // With no receiver, the failure alert is shown without ever starting the spinner.
    if (!isSignalConnected(QMetaMethod::fromSignal(&FeedbackView::didSubmitFeedback))) {
        showOutcome(false);
        return;
    }
    // The button stays disabled until the completion reaches showOutcome(), so one form cannot be
    // sent twice at once.
    setSubmitting(true);
    // The completion may run after this view is gone; the QPointer then turns it into a no-op.
    QPointer<FeedbackView> view = this;
    emit didSubmitFeedback(email, subject, body, share, [view](bool created) {
        if (view) view->showOutcome(created);
    });
}

void FeedbackView::setSubmitting(bool submitting) {
    submitButton_->setEnabled(!submitting);
    loadingIndicator_->setVisible(submitting);
}

void FeedbackView::showOutcome(bool created) {
    setSubmitting(false);
    if (created) {
        // Success alerts first and then clears the fields.
        showAlert(text("feedback-success-title"), text("feedback-submit-success"), true,
                  QMessageBox::Information, submitButton_);
        clearForm();
    } else {
        // What the user typed stays, to be sent again.
        showAlert(text("feedback-submit-error"), {}, true, QMessageBox::Warning, submitButton_);
    }
}

// Text that is only whitespace counts as empty; a subject of "   " alone gives false. The check
// box is not considered.
bool FeedbackView::holdsUnsentText() const {
    for (const CustomTextView* field :
         {emailAddressValue_, emailSubjectValue_, emailDescriptionValue_})
        if (!field->toPlainText().trimmed().isEmpty()) return true;
    return false;
}

void FeedbackView::clearForm() {
    emailAddressValue_->clear();
    emailSubjectValue_->clear();
    emailDescriptionValue_->clear();
    // After a successful send the box returns to checked, and that state is saved.
    shareDebugInfoCheckBox_->setChecked(true);
    shareDebugInfoCheckBox_->saveSetting(shareDebugInfoCheckBox_);
}

void FeedbackView::showHelpCenterUnavailable(const QUrl& address) {
    // Shows the address itself with no help button, so the user can reach the page another way.
    showAlert(text("feedback-help-center-unavailable"), address.toString(QUrl::FullyEncoded), false,
              QMessageBox::Warning);
}

void FeedbackView::showAlert(const QString& title, const QString& informative, bool withHelpButton,
                             QMessageBox::Icon icon, QWidget* cause) {
    // If the settings window was closed before the outcome arrived, no alert appears, but
    // showOutcome() still clears the form on success.
    if (!window()->isVisible()) return;  // no window to show it on
    QMessageBox* alert = makeAlert(icon, title, informative, "feedbackAlert", this, cause);
    if (withHelpButton) {
        QPushButton* help =
            alert->addButton(QStringLiteral("View Help Center"), QMessageBox::HelpRole);
        help->setObjectName(QStringLiteral("viewHelpCenterButton"));
        // This button asks for the help center just as the link does.
        connect(help, &QPushButton::clicked, this, &FeedbackView::didAskForHelpCenter);
    }
    alert_ = alert;
    // open() shows the alert window-modal and returns at once; alert_ keeps a guarded reference to
    // it.
    alert->open();
}
