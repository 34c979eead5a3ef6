#pragma once

#include <QWidget>

// A bar at the bottom of an onboarding page, in the bar grey of the current theme (read
// anew at every paint) with a soft shadow above it.
class OnboardingBottomButtonBarView : public QWidget {
    Q_OBJECT

  public:
    explicit OnboardingBottomButtonBarView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
