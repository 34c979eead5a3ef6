#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

// An onboarding page: a vertical stack whose rows are centred. Its buttons reach forward-
// and backwardAction() queued, after their click has been handled, because the manager
// replaces (and so deletes) the page in answer. Where they lead is the manager's: it
// connects to next() and back(), the page's navigation.
class OnboardingStackView : public QWidget {
    Q_OBJECT

  public:
    explicit OnboardingStackView(QWidget* parent = nullptr);

  signals:
    // The page's way forward and back; nothing happens without a connection.
    void next();
    void back();

  public slots:
    void forwardAction() { emit next(); }
    void backwardAction() { emit back(); }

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
    QVBoxLayout* stack_;
    QPushButton* forwardButton_ = nullptr;
};
