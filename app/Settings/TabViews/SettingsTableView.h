#pragma once

class QString;
class QTableView;

// The table of a settings pane: alternating row colours, one row selectable at a time,
// columns fixed in their order, no background of its own, a vertical scroller only. Its
// data source (and so its columns) is set by the pane.
QTableView* makeSettingsTableView(const QString& objectName, const QString& accessibleName);
