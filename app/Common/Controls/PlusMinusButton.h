#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QToolButton;

// Two joined buttons, add and remove, under a list (the trusted networks). Each press
// reports which of the two it was; neither stays pressed.
class PlusMinusButton : public QWidget {
    Q_OBJECT

  public:
    enum class ActionType { plus = 0, minus = 1 };

    explicit PlusMinusButton(QWidget* parent = nullptr);

    // Called with the pressed segment; without it a press does nothing.
    void setOnClick(std::function<void(ActionType)> onClick) { onClick_ = std::move(onClick); }
    bool plusEnabled() const { return plusEnabled_; }
    void setPlusEnabled(bool enabled);
    bool minusEnabled() const { return minusEnabled_; }
    void setMinusEnabled(bool enabled);

    // The segment's button: 0 add, 1 remove.
    QToolButton* segment(int index) const { return segments_[index]; }

  private:
    void segmentedControlAction(int selectedSegment);

    std::array<QToolButton*, 2> segments_{};
    std::function<void(ActionType)> onClick_;
    bool plusEnabled_ = true;
    bool minusEnabled_ = true;
};
