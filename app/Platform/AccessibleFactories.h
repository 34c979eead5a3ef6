#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

// Marks `object` with the dynamic property `mark` for `factory`, which makes the object's
// accessible interface when it finds the mark; installs the factory on its first use. An
// interface Qt made for the object before (setting an accessible name makes one) is
// dropped, so that the next query asks the factory.
void markForAccessibleFactory(QObject& object, const char* mark,
                              QAccessible::InterfaceFactory factory);

// A widget offered with one action more, press, while it is enabled: it calls press().
class PressableWidgetAccessible : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (widget()->isEnabled()) press();
    }

  protected:
    virtual void press() = 0;
};

// An accessible object without children that only its own text names and that is pressed
// through its action interface: a row of a list, an item of a menu.
class AccessibleLeaf : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
};
