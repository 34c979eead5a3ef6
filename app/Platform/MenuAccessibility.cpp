/*
 * Gives a button marked by offerOpenMenuBelow, its popup menu and that menu's items accessible
 * interfaces of their own, so that the open menu appears as the button's single child and each
 * item appears as a child of the menu. menuFactory picks the class by object: a marked button, a
 * QMenu whose parent widget is marked, or a QAction held by such a menu. Anything else gets null,
 * so Qt's own interfaces stay in place. ExpansionReporter watches the button for menus added as
 * children and sends a state change whenever one shows or hides. Nothing is cached: each query
 * looks for the visible menu again.
 */
#include "Platform/MenuAccessibility.h"

#include "Platform/AccessibleFactories.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QChildEvent>
#include <QMenu>
#include <QPointer>

namespace {

// Marks the buttons whose open menu is their accessible child.
constexpr char kOpensMenu[] = "offersOpenMenuBelow";

// Returns the first direct child menu that is visible, else null. A hidden menu or a deeper
// descendant does not count, so the button reads as collapsed while its menu is closed.
QMenu* openMenuOf(const QWidget* button) {
    for (QMenu* menu : button->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (menu->isVisible()) return menu;
    return nullptr;
}

// The button, with its open menu as its one child.
class MenuButtonAccessible final : public PressableWidgetAccessible {
  public:
    explicit MenuButtonAccessible(QAbstractButton* button)
        : PressableWidgetAccessible(button, QAccessible::ButtonMenu) {}

    // Expanded and collapsed are always set as opposites, both derived from whether a menu is
    // visible at the moment of the query.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = openMenuOf(widget()) != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // A button with no accessible name of its own is read by its label.
        if (kind == QAccessible::Name && text.isEmpty())
            text = static_cast<QAbstractButton*>(widget())->text();
        return text;
    }
    // There is at most one child, and only while the menu shows: a closed menu vanishes from the
    // tree.
    int childCount() const override { return openMenuOf(widget()) ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = openMenuOf(widget());
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = openMenuOf(widget());
        return menu && child && child->object() == menu ? 0 : -1;
    }

  protected:
    // The menu runs a loop of its own until it closes, and an assistive technology waits
    // for the action's answer: the click comes once the answer has gone.
    void press() override {
        QMetaObject::invokeMethod(static_cast<QAbstractButton*>(widget()), &QAbstractButton::click,
                                  Qt::QueuedConnection);
    }
};

// The open menu, below the button that opened it, with its items as children.
class MenuAccessible final : public QAccessibleWidget {
  public:
    explicit MenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    // The parent is the menu's parent widget, which is the button, rather than the top-level
    // window Qt would give a popup; this matches MenuButtonAccessible::child and closes the loop
    // in the tree.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    }
    // Every action counts as a child, separators and hidden ones included, in menu order, so child
    // indexes match positions in menu()->actions().
    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAction*> items = menu()->actions();
        return index >= 0 && index < items.size()
                   ? QAccessible::queryAccessibleInterface(items.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* item = child ? qobject_cast<QAction*>(child->object()) : nullptr;
        return item ? int(menu()->actions().indexOf(item)) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y arrive in global coordinates and are mapped into the menu's own before the
        // action under them is looked up.
        QAction* item = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QAction* item = menu()->activeAction();
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }

  private:
    QMenu* menu() const { return static_cast<QMenu*>(widget()); }
};

// An item of a popup menu, pressed as a click presses it.
class MenuItemAccessible final : public AccessibleLeaf {
  public:
    // Both are held as QPointer, so once the menu or the action is deleted, isValid turns false
    // instead of the pointers dangling.
    MenuItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(menu_);
    }
    QString text(QAccessible::Text kind) const override {
        if (!action_) return {};
        // Mnemonic ampersands are dropped from the title: "&Quit" reads as "Quit".
        if (kind == QAccessible::Name) return QString(action_->text()).remove(QLatin1Char('&'));
        if (kind == QAccessible::Accelerator) return action_->shortcut().toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // actionGeometry is in the menu's coordinates; shifting it by the menu's global origin
        // gives the screen rectangle.
        return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    // The checkable items of these menus are a choice of one (the popover's modes).
    QAccessible::Role role() const override {
        if (action_ && action_->isSeparator()) return QAccessible::Separator;
        return action_ && action_->isCheckable() ? QAccessible::RadioButton : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) return state;
        state.invisible = !menu_->isVisible() || !action_->isVisible();
        state.focusable = !action_->isSeparator();
        state.focused = menu_->activeAction() == action_;
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        // Separators and disabled items offer no action, and doAction checks this same list, so
        // they cannot be pressed through accessibility.
        if (!isValid() || action_->isSeparator() || !action_->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || actionNames().isEmpty()) return;
        // A click closes the menu first; the action may open a window or quit.
        const QPointer<QAction> action = action_;
        menu_->hide();
        if (action) action->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* menuFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        // An unmarked button gets null, so Qt's default interface serves it.
        if (button->property(kOpensMenu).toBool()) return new MenuButtonAccessible(button);
        return nullptr;
    }
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        const QWidget* opener = menu->parentWidget();
        return opener && opener->property(kOpensMenu).toBool() ? new MenuAccessible(menu) : nullptr;
    }
    // Only the items of those menus: other menus (a text field's own) keep Qt's items.
    auto* action = qobject_cast<QAction*>(object);
    if (!action) return nullptr;
    // An action can sit in several widgets; it gets this interface when any menu holding it hangs
    // below a marked button.
    for (QObject* holder : action->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(holder);
        const QWidget* opener = menu ? menu->parentWidget() : nullptr;
        if (opener && opener->property(kOpensMenu).toBool())
            return new MenuItemAccessible(menu, action);
    }
    return nullptr;
}

// Tells assistive technologies when a menu of the button opens or closes: the button is
// expanded while its menu shows.
class ExpansionReporter final : public QObject {
  public:
    // Parented to the button, so it is deleted with the button. The filter sees only children
    // added from now on, so a menu that is already a child when the reporter is made is never
    // connected.
    explicit ExpansionReporter(QAbstractButton& button) : QObject(&button), button_(button) {
        button.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && event->type() == QEvent::ChildAdded) {
            if (auto* menu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(event)->child())) {
                // Queued, so the report goes out after the show or hide has happened, when
                // openMenuOf already sees the menu's new visibility.
                connect(menu, &QMenu::aboutToShow, this, &ExpansionReporter::report,
                        Qt::QueuedConnection);
                connect(menu, &QMenu::aboutToHide, this, &ExpansionReporter::report,
                        Qt::QueuedConnection);
            }
        }
        // Returns false, so every event still reaches the button as usual.
        return false;
    }

  private:
    void report() {
        // Setting both flags marks them as changed; assistive technologies then read the new
        // values through MenuButtonAccessible::state.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(&button_, changed);
        QAccessible::updateAccessibility(&event);
    }
    QAbstractButton& button_;
};

}  // namespace

void offerOpenMenuBelow(QAbstractButton& button) {
    // menuFactory tests kOpensMenu as a property, both on buttons and on the parent widget of each
    // menu.
    markForAccessibleFactory(button, kOpensMenu, menuFactory);
    // Calling this twice on one button makes two reporters, and so two reports for each change.
    new ExpansionReporter(button);
}
