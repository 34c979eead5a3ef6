#pragma once

class QString;
class QTableView;
class QVBoxLayout;
class QWidget;

// Pieces of the settings panes.

// The pane's main vertical stack with `spacing` between its rows, 16 points inside the
// view's leading, top and trailing edges; its bottom keeps at least 16 points to the view's.
QVBoxLayout* makePaneStack(QWidget& view, int spacing);

// The table of a settings pane: alternating row colours, one row selectable at a time,
// columns fixed in their order, no background of its own, a vertical scroller only. Its
// data source (and so its columns) is set by the pane.
QTableView* makeSettingsTableView(const QString& objectName, const QString& accessibleName);
