/*
 * Creates a settings table with single-row selection, fixed column order and no background or
 * frame; it has no parent, and the caller sets its model.
 */
#include "Settings/TabViews/SettingsTableView.h"

#include <QHeaderView>
#include <QTableView>

QTableView* makeSettingsTableView(const QString& objectName, const QString& accessibleName) {
    auto* table = new QTableView;
    table->setObjectName(objectName);
    table->setAccessibleName(accessibleName);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Columns stay in the order the data source gives them.
    table->horizontalHeader()->setSectionsMovable(false);
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->viewport()->setAutoFillBackground(false);
    table->setFrameShape(QFrame::NoFrame);
    return table;
}
