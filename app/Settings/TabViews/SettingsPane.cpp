/*
 * Shared pieces of the settings panes: a padded vertical stack installed on a pane's view, and a
 * table view set up for settings lists whose model the pane supplies.
 */
#include "Settings/TabViews/SettingsPane.h"

#include "Common/UI/StyleConstants.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

QVBoxLayout* makePaneStack(QWidget& view, int spacing) {
    // Giving the view as parent installs the stack as the view's layout.
    auto* stack = new QVBoxLayout(&view);
    const int margin = int(StyleConstants::margin);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);
    return stack;
}

QTableView* makeSettingsTableView(const QString& objectName, const QString& accessibleName) {
    auto* table = new QTableView;
    table->setObjectName(objectName);
    table->setAccessibleName(accessibleName);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionsMovable(false);
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the viewport unfilled and no frame, the pane's own background shows behind the table.
    table->viewport()->setAutoFillBackground(false);
    table->setFrameShape(QFrame::NoFrame);
    return table;
}
