/*
 * Builds the DNS-logs pane: the query-logging check box above the table, which takes the remaining
 * height. The table shows the view model's empty data source, with user-resizable, sortable
 * columns.
 */
#include "Settings/TabViews/DNSLogs/DNSLogsView.h"

#include "Common/Controls/SettingCheckBox.h"
#include "Common/Controls/SettingsBuildingBlocks.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Settings/TabViews/SettingsPane.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

DNSLogsView::DNSLogsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dnsLogsView"));
    QVBoxLayout* stack = makePaneStack(*this, int(StyleConstants::stackSpacing));

    logQueriesCheckBox_ = makeSettingCheckBox(localizedString(QStringLiteral("log-dns-queries")));
    logQueriesCheckBox_->setObjectName(QStringLiteral("logDNSQueriesCheckBox"));
    // The accessible name is the label's own text, so a screen reader reads what is shown.
    logQueriesCheckBox_->setAccessibleName(logQueriesCheckBox_->text());
    stack->addWidget(logQueriesCheckBox_);

    tableView_ = makeSettingsTableView(QStringLiteral("dnsLogsTable"),
                                       localizedString(QStringLiteral("log-dns-queries")));
    tableView_->setModel(&viewModel_.dnsLogsTableViewDataSource());
    // Interactive lets the user drag each column's width; the columns do not resize themselves.
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A click on a column header sorts by that column, ascending first; none sorts at first.
    tableView_->setSortingEnabled(true);
    tableView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Stretch 1 gives the table all the spare height below the check box.
    stack->addWidget(tableView_, 1);
}
