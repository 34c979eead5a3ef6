/*
 * Defines the five DNS-log columns and builds the empty data source from them. rawValue() indexes
 * the same array by the enum's value, so kColumns must stay in DNSLogsTableColumn's order.
 */
#include "Settings/TabViews/DNSLogs/DNSLogsViewModel.h"

#include "Settings/TabViews/TableColumns.h"

namespace {

// In the order of DNSLogsTableColumn; each sorts by its own identifier.
constexpr std::array<TableColumn, 5> kColumns{{
    {"time", "time", "time"},
    {"questions", "dns-questions", "questions"},
    {"answers", "dns-answers", "answers"},
    {"dnsProtocol", "dns-protocol", "dnsProtocol"},
    {"resolvingTime", "resolving-time", "resolvingTime"},
}};

class DNSLogsTableViewDataSource final : public EmptyTableDataSource {
  public:
    DNSLogsTableViewDataSource() : EmptyTableDataSource(kColumns) {}
};

}  // namespace

QString rawValue(DNSLogsTableColumn column) {
    // For example, DNSLogsTableColumn::answers has value 2, so this reads kColumns[2] and gives
    // "answers".
    return QString::fromLatin1(kColumns[std::size_t(column)].identifier);
}

DNSLogsViewModel::DNSLogsViewModel()
    : dataSource_(std::make_unique<DNSLogsTableViewDataSource>()) {}

DNSLogsViewModel::~DNSLogsViewModel() = default;
