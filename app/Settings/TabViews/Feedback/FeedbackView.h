#pragma once

#include "Common/UI/DelegateConnections.h"
#include "Settings/SettingsAuxViews.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class CustomTextView;
#include <QMessageBox>
class QProgressBar;
class QPushButton;
class SettingCheckBox;

// Sends the form and opens the help centre for the Feedback view.
class FeedbackViewViewDelegate {
  public:
    virtual ~FeedbackViewViewDelegate() = default;
    // Starts the submission away from the main thread; `done` runs on the main queue with
    // whether the ticket was created.
    virtual void submitFeedback(const QString& email, const QString& subject, const QString& body,
                                bool shareDebugInfo, std::function<void(bool)> done) = 0;
    virtual void openHelpCenter() = 0;
};

// The Feedback tab's form: e-mail address, subject, description, the debug-log box and
// the submit button, under a line with a link to the help centre.
class FeedbackView final : public SettingsTabView {
    Q_OBJECT

  public:
    explicit FeedbackView(const QUrl& helpCenterURL, QWidget* parent = nullptr);

    // Hands the form and the help-centre link to `delegate` while `context` (the delegate
    // itself, or its owner) lives; replaces the delegate set before. Without one a
    // submission fails at once.
    void setDelegate(FeedbackViewViewDelegate* delegate, const QObject* context);

    CustomTextView* emailAddressValue() const { return emailAddressValue_; }
    CustomTextView* emailSubjectValue() const { return emailSubjectValue_; }
    CustomTextView* emailDescriptionValue() const { return emailDescriptionValue_; }
    SettingCheckBox* shareDebugInfoCheckBox() const { return shareDebugInfoCheckBox_; }
    QProgressBar* loadingIndicator() const { return loadingIndicator_; }
    QPushButton* submitButton() const { return submitButton_; }
    // The alert shown last, while it is open.
    QMessageBox* alert() const { return alert_; }

    void submitButtonClicked();
    // Tells the user that the help centre could not be opened, and where to find it.
    void showHelpCenterUnavailable(const QUrl& address);
    void setSubmitting(bool submitting);
    // Whether the form holds text that was not sent.
    bool holdsUnsentText() const;

  signals:
    // The form is to be sent; `done` is to run on the main queue with the outcome.
    void didSubmitFeedback(const QString& email, const QString& subject, const QString& body,
                           bool shareDebugInfo, std::function<void(bool)> done);
    void didAskForHelpCenter();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DelegateConnections delegateConnections_;
    void showOutcome(bool created);
    // `cause`: the control that gets the focus back once it closes; by default the one
    // that has it now.
    void showAlert(const QString& title, const QString& text, bool withHelpButton,
                   QMessageBox::Icon icon, QWidget* cause = nullptr);
    void clearForm();

    CustomTextView* emailAddressValue_ = nullptr;
    CustomTextView* emailSubjectValue_ = nullptr;
    CustomTextView* emailDescriptionValue_ = nullptr;
    SettingCheckBox* shareDebugInfoCheckBox_ = nullptr;
    QProgressBar* loadingIndicator_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QPointer<QMessageBox> alert_;
};
