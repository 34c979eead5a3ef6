#pragma once

#include "Settings/TabViews/DNSLogs/DNSLogsViewModel.h"

#include <QWidget>

class QTableView;
class SettingCheckBox;

// The DNS-logs pane: a check box for logging DNS queries over an empty table with a
// column per DNSLogsTableColumn. The box only remembers its state; nothing reads it.
class DNSLogsView final : public QWidget {
    Q_OBJECT

  public:
    using DNSLogsTableColumn = ::DNSLogsTableColumn;

    explicit DNSLogsView(QWidget* parent = nullptr);

    QTableView* tableView() const { return tableView_; }
    DNSLogsViewModel& viewModel() { return viewModel_; }
    SettingCheckBox* logQueriesCheckBox() const { return logQueriesCheckBox_; }

  private:
    QTableView* tableView_ = nullptr;  // children of this view
    DNSLogsViewModel viewModel_;
    SettingCheckBox* logQueriesCheckBox_ = nullptr;
};
