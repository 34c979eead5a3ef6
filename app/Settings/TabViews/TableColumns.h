#pragma once

#include <QAbstractTableModel>

#include <span>

// One column of a settings table: its identifier, the localisation key of its title and,
// when it sorts, the key it sorts by (ascending first).
struct TableColumn {
    const char* identifier;
    const char* titleKey;
    const char* sortKey = nullptr;
};

// Header data roles beyond Qt's own: the column's identifier and its sort key.
inline constexpr int kColumnIdentifierRole = Qt::UserRole;
inline constexpr int kColumnSortKeyRole = Qt::UserRole + 1;

// A table that has its columns and never a row: the panes whose rows nothing fills.
class EmptyTableDataSource : public QAbstractTableModel {
  public:
    explicit EmptyTableDataSource(std::span<const TableColumn> columns) : columns_(columns) {}

    int rowCount(const QModelIndex& = {}) const override { return 0; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(columns_.size());
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    // Horizontal sections: the localised title, the identifier, the sort key and, for a
    // column that sorts, ascending as the first order.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::span<const TableColumn> columns_;
};
