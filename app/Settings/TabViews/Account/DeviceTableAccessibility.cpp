/*
 * Gives item views that offerRowsAsActivatableItems() marked an accessible interface that lists
 * their rows. The rows are RowAccessible leaves holding only a guarded view pointer and a row
 * number. Each query reads the model anew through rowIndex(), so a row that is gone reports itself
 * invalid instead of reading stale data. The press action makes the row current and emits
 * activated(). RowListTableView sends focus events whose child is the row number, the same
 * numbering RowListAccessible's children use.
 */
#include "Settings/TabViews/Account/DeviceTableAccessibility.h"

#include "Platform/AccessibleFactories.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace {

// Marks the views whose rows are offered as activatable items.
constexpr char kActivatableRows[] = "offersActivatableRows";

// Gives an invalid index when the view has been destroyed (the QPointer is then null) or has no
// model. It reads column 0 under rootIndex(), so row n is the nth row the view shows.
QModelIndex rowIndex(const QAbstractItemView* view, int row) {
    return view && view->model() ? view->model()->index(row, 0, view->rootIndex()) : QModelIndex();
}

// One row of the view.
class RowAccessible final : public AccessibleLeaf {
  public:
    RowAccessible(QAbstractItemView* view, int row) : view_(view), row_(row) {}

    // If the model shrinks to 3 rows, the interface for row 5 turns invalid and every other query
    // returns empty.
    bool isValid() const override { return rowIndex(view_, row_).isValid(); }
    // Has no QObject of its own, since a row is not a widget.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QString text(QAccessible::Text kind) const override {
        const QModelIndex index = rowIndex(view_, row_);
        if (!index.isValid()) return {};
        // The name prefers the accessible text of column 0 and falls back to its display text.
        if (kind == QAccessible::Name) {
            const QVariant name = index.data(Qt::AccessibleTextRole);
            return name.isValid() ? name.toString() : index.data(Qt::DisplayRole).toString();
        }
        if (kind == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        const QModelIndex index = rowIndex(view_, row_);
        if (!index.isValid()) return {};
        // visualRect() is in viewport coordinates, and assistive technologies expect screen
        // coordinates.
        const QRect shown = view_->visualRect(index);
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QModelIndex index = rowIndex(view_, row_);
        if (!index.isValid()) return state;
        state.focusable = true;
        // A row is focused only while the view has focus as well. It counts as active whenever it
        // is the current row.
        state.focused = view_->hasFocus() && view_->currentIndex().row() == row_;
        state.active = view_->currentIndex().row() == row_;
        state.invisible = !view_->isVisible();
        // Counts as offscreen when scrolled out of the viewport, even if the view itself is shown.
        state.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index));
        return state;
    }

    QStringList actionNames() const override {
        // Press is offered only for a live row of an enabled view. doAction() checks this same
        // list, so a press on a disabled view does nothing.
        return isValid() && view_->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || actionNames().isEmpty()) return;
        const QModelIndex index = rowIndex(view_, row_);
        // The row becomes current before activated() fires, so handlers that read currentIndex()
        // see the pressed row.
        view_->setCurrentIndex(index);
        emit view_->activated(index);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList{};
    }

  private:
    QPointer<QAbstractItemView> view_;
    int row_;
};

// The view as a list of its rows.
class RowListAccessible final : public QAccessibleWidget {
  public:
    explicit RowListAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List),
          rows_([view](int row) { return new RowAccessible(view, row); }) {}

    int childCount() const override {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        // The interfaces live as long as the view's: a row number's one is used again.
        return index >= 0 && index < childCount() ? rows_.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return rows_.indexOf(child, childCount());
    }
    QAccessibleInterface* focusChild() const override {
        const int row = view()->currentIndex().row();
        // With no current row the row number is -1, and then no child has the focus.
        return view()->hasFocus() && row >= 0 ? child(row) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates and indexAt() wants viewport coordinates.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

  private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    mutable AccessibleChildren rows_;
};

QAccessibleInterface* rowListFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Returns null for any object that is not an item view carrying the marker property.
    if (!view || !view->property(kActivatableRows).toBool()) return nullptr;
    return new RowListAccessible(view);
}

}  // namespace

void offerRowsAsActivatableItems(QAbstractItemView& view) {
    markForAccessibleFactory(view, kActivatableRows, rowListFactory);
}

void RowListTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);  // without the table's cell event
    reportFocusedRow();
}

void RowListTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // After the event that names the whole table, which Qt sends once this returns: the
    // row is the focus a screen reader keeps.
    QMetaObject::invokeMethod(this, &RowListTableView::reportFocusedRow, Qt::QueuedConnection);
}

void RowListTableView::reportFocusedRow() {
    const QModelIndex current = currentIndex();
    // Reports nothing while the focus is elsewhere or no row is current.
    if (!hasFocus() || !current.isValid()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child is the row number, matching RowListAccessible::child(), not a cell index of the
    // table.
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}
