#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <functional>
#include <map>

class QKeyEvent;

// Marks `object` with the dynamic property `mark` for `factory`, which makes the object's
// accessible interface when it finds the mark; installs the factory on its first use. An
// interface Qt made for the object before (setting an accessible name makes one) is
// dropped, so that the next query asks the factory.
void markForAccessibleFactory(QObject& object, const char* mark,
                              QAccessible::InterfaceFactory factory);

// Return or Enter without a modifier (the keypad's aside): the key that presses the control
// that has the focus.
bool isPlainReturn(const QKeyEvent& key);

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

// The interfaces of an accessible object's numbered children that have no object of their
// own (the links of a text, the rows of a list): made when a number is first asked for and
// registered with Qt, then that one for the number as long as this lives, which deletes them.
class AccessibleChildren {
  public:
    using Make = std::function<QAccessibleInterface*(int index)>;

    explicit AccessibleChildren(Make make) : make_(std::move(make)) {}
    ~AccessibleChildren();
    AccessibleChildren(const AccessibleChildren&) = delete;
    AccessibleChildren& operator=(const AccessibleChildren&) = delete;

    // The interface of child `index`; the caller has checked that there is such a child.
    QAccessibleInterface* at(int index);
    // The number of `child`, when it is one of these and below `count`; else -1.
    int indexOf(const QAccessibleInterface* child, int count) const;

  private:
    Make make_;
    std::map<int, QAccessible::Id> ids_;
};
