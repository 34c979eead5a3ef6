#pragma once

#include <QPixmap>
#include <QPushButton>

// A borderless button painted as a rounded colour gradient with its title in white on top
// (the onboarding's Continue and Accept). Its action is its clicked() signal.
class GradientButton : public QPushButton {
    Q_OBJECT

  public:
    static constexpr qreal kCornerRadius = 8;
    // Space left and right of the title.
    static constexpr int kTitlePadding = 14;

    using QPushButton::QPushButton;

    // A button as wide as its title needs but at least `minimumWidth`, as high as a plain
    // push button with that title, its gradient running from `start` on the left to `end`
    // on the right. The title is set in the brand's bold face.
    static GradientButton* makeGradientButton(const QString& title, const QColor& start,
                                              const QColor& end, qreal minimumWidth,
                                              QWidget* parent = nullptr);

    // The gradient image; null when none could be made (the title is still shown).
    const QPixmap& gradientImage() const { return gradient_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap gradient_;
};
