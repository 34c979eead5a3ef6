#pragma once

#include <QTableView>

class QAbstractItemView;

// Offers the rows of `view` to assistive technologies as a list of items, each read as its
// text and with one action, press, that activates the row as Return or a double click does.
// Qt's own table cells offer only a selection toggle, which does nothing in a view whose rows
// cannot be selected.
void offerRowsAsActivatableItems(QAbstractItemView& view);

// A table whose rows, offered as a list by offerRowsAsActivatableItems(), assistive
// technologies follow: the row that takes the current index while the table has the focus
// is the focus, and a focus event names it. (Qt's own event names a cell by a table's
// numbering, headers counted, which that list does not have.)
class RowListTableView final : public QTableView {
  public:
    using QTableView::QTableView;

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void reportFocusedRow();
};
