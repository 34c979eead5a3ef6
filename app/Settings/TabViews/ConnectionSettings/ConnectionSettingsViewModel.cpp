/*
 * Builds the trusted-networks table model: an EmptyTableDataSource with two columns and no rows,
 * owned by the view model for its whole life.
 */
#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsViewModel.h"

#include "Settings/TabViews/TableColumns.h"

#include <array>

namespace {

// The array order is the table's column order. Column 0, the network name, is the one the view
// keeps at a minimum width.
constexpr std::array<TableColumn, 2> kColumns{{
    {"networkNameColumn", "network-name"},
    {"networkKindColumn", "network-kind"},
}};

class TrustedNetworksTableViewDataSource final : public EmptyTableDataSource {
  public:
    TrustedNetworksTableViewDataSource() : EmptyTableDataSource(kColumns) {}
};

}  // namespace

ConnectionSettingsViewModel::ConnectionSettingsViewModel()
    : dataSource_(std::make_unique<TrustedNetworksTableViewDataSource>()) {}

ConnectionSettingsViewModel::~ConnectionSettingsViewModel() = default;
