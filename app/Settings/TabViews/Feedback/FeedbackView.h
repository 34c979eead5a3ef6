#pragma once

#include "Settings/SettingsAuxViews.h"

#include <QPointer>
#include <QUrl>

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

    FeedbackViewViewDelegate* delegate = nullptr;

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showOutcome(bool created);
    void showAlert(const QString& title, const QString& text, bool withHelpButton,
                   QMessageBox::Icon icon);
    void clearForm();

    CustomTextView* emailAddressValue_ = nullptr;
    CustomTextView* emailSubjectValue_ = nullptr;
    CustomTextView* emailDescriptionValue_ = nullptr;
    SettingCheckBox* shareDebugInfoCheckBox_ = nullptr;
    QProgressBar* loadingIndicator_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QPointer<QMessageBox> alert_;
};
