#pragma once

#include "Common/UI/StyledText.h"
#include "Onboarding/Views/OnboardingStackView.h"

class QTextBrowser;

// The onboarding's second page: the privacy policy's summary and the links to the policy
// and the terms, with Back and Accept below.
class ToSView : public OnboardingStackView {
    Q_OBJECT

  public:
    explicit ToSView(QWidget* parent = nullptr);

    const StyledText& title() const { return title_; }
    QWidget* bottomBarView();
    QTextBrowser* textView() const { return textView_; }

    // The privacy text below the title: two headlines with their paragraphs, the four
    // data-usage items with their lead-ins set in the medium face, and the two links.
    static StyledText privacyText();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // Sets the title and the privacy text into the text view, in the colours of the look.
    void renderBody();

    StyledText title_;
    QWidget* bottomBarView_ = nullptr;
    QTextBrowser* textView_ = nullptr;
};
