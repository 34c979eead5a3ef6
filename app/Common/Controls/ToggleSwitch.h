#pragma once

#include <QAbstractButton>
#include <QColor>

// A switch: a checked state that the user toggles by clicking or with Space, shown as a
// pill in the tint colour with the knob on the right while on, grey with the knob on the
// left while off. Its action is its clicked(bool) signal.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor tintColor READ tintColor WRITE setTintColor)

  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& color);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tintColor_ = QColor(255, 149, 0);  // orange
};
