#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <array>
#include <memory>

// The columns of the DNS-log table, in order; the raw value is the column's identifier.
enum class DNSLogsTableColumn { time, questions, answers, dnsProtocol, resolvingTime };
inline constexpr std::array<DNSLogsTableColumn, 5> kDNSLogsTableColumns{
    DNSLogsTableColumn::time, DNSLogsTableColumn::questions, DNSLogsTableColumn::answers,
    DNSLogsTableColumn::dnsProtocol, DNSLogsTableColumn::resolvingTime};
QString rawValue(DNSLogsTableColumn column);

// The DNS-logs pane's data: a table with a column per DNSLogsTableColumn, which nothing
// fills. Main thread only.
class DNSLogsViewModelProtocol {
  public:
    virtual ~DNSLogsViewModelProtocol() = default;
    virtual QAbstractItemModel& dnsLogsTableViewDataSource() = 0;
};

class DNSLogsViewModel final : public DNSLogsViewModelProtocol {
  public:
    DNSLogsViewModel();
    ~DNSLogsViewModel() override;

    QAbstractItemModel& dnsLogsTableViewDataSource() override { return *dataSource_; }

  private:
    std::unique_ptr<QAbstractItemModel> dataSource_;
};
