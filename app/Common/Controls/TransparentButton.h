#pragma once

#include <QPushButton>

// A borderless text button (the main view's centre button, the onboarding's Back). An image
// it has at creation is used as a template: painted in the button's text colour. Its action
// is its clicked() signal.
class TransparentButton : public QPushButton {
    Q_OBJECT

  public:
    using QPushButton::QPushButton;

    // A borderless button of class T (TransparentButton or a subclass) with the title.
    template <class T = TransparentButton>
    static T* makeTransparentButton(const QString& title, QWidget* parent = nullptr) {
        auto* button = new T(title, parent);
        button->makeBorderless();
        return button;
    }

  private:
    void makeBorderless();
};
