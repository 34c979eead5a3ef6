#pragma once

#include <QWidget>

// A ring in the look's highlight colour over a control that draws no focus of its own (flat
// buttons, read-only texts, link labels), shown while the control has the keyboard focus.
// It takes no clicks and no focus, and is hidden, so out of the accessibility tree, while
// the control has no focus.
class FocusRing final : public QWidget {
  public:
    static void attach(QWidget& control);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit FocusRing(QWidget& control);
    QWidget& control_;
};
