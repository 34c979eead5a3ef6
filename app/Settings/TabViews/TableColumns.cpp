/*
 * Answers header queries for row-less tables from the column list given at construction: the
 * localised title, the identifier and, for sortable columns, the sort key and ascending order.
 */
#include "Settings/TabViews/TableColumns.h"

#include "Common/UI/Localization.h"

QVariant EmptyTableDataSource::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Vertical headers and out-of-range sections get nothing, keeping the index into columns_ in
    // bounds.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    const TableColumn& column = columns_[std::size_t(section)];
    switch (role) {
        case Qt::DisplayRole:
            return localizedString(QString::fromLatin1(column.titleKey));
        case kColumnIdentifierRole:
            return QString::fromLatin1(column.identifier);
        case kColumnSortKeyRole:
            // A column without a sort key reports neither a key nor an initial order.
            return column.sortKey ? QVariant(QString::fromLatin1(column.sortKey)) : QVariant();
        case Qt::InitialSortOrderRole:
            return column.sortKey ? QVariant(int(Qt::AscendingOrder)) : QVariant();
        default:
            return {};
    }
}
