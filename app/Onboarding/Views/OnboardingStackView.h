#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

// What an onboarding page offers its manager: where its forward and backward buttons lead.
class OnboardingNavigationProtocol {
  public:
    using Navigation = std::function<void()>;

    virtual ~OnboardingNavigationProtocol() = default;
    virtual void setNext(Navigation next) = 0;
    virtual void setBack(Navigation back) = 0;
};

// An onboarding page: a vertical stack whose rows are centred. Its buttons reach forward-
// and backwardAction() queued, after their click has been handled, because the manager
// replaces (and so deletes) the page in answer.
class OnboardingStackView : public QWidget, public OnboardingNavigationProtocol {
    Q_OBJECT

  public:
    explicit OnboardingStackView(QWidget* parent = nullptr);

    void setNext(Navigation next) override { next_ = std::move(next); }
    void setBack(Navigation back) override { back_ = std::move(back); }

  public slots:
    // Call the page's forward or backward callable; nothing without one.
    void forwardAction();
    void backwardAction();

  protected:
    // A page opens with the focus on its forward button.
    void showEvent(QShowEvent* event) override;
    // Return and Enter press the focused button, or else the page's forward button.
    void keyPressEvent(QKeyEvent* event) override;

    QVBoxLayout* stack() const { return stack_; }
    // A row of the stack at its centre (or across its width, when `fill`).
    void addArrangedSubview(QWidget* view, bool fill = false);
    // The page's picture, `imageName` of the bundle, at the onboarding's image size and
    // inset from the page's top; an empty place of that size when the bundle lacks it.
    // It only decorates: assistive technologies find no name on it.
    QWidget* makeImageView(const QString& imageName) const;
    // The page's forward button (Continue, Accept): a gradient button titled with the text
    // of `titleKey`, leading to forwardAction(). The page's primary button.
    QPushButton* makeForwardButton(const char* titleKey, const char* objectName);
    // An empty row of the given height.
    static QWidget* makeGap(qreal height);

  private:
    Navigation next_;
    Navigation back_;
    QVBoxLayout* stack_;
    QPushButton* forwardButton_ = nullptr;
};
