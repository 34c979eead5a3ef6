#pragma once

#include <QAbstractItemModel>

#include <memory>

// The Connection pane's data: the trusted-networks table, which nothing fills (trusted
// networks are changed through loxo-cli). Main thread only.
class ConnectionSettingsViewModelProtocol {
  public:
    virtual ~ConnectionSettingsViewModelProtocol() = default;
    // Two columns, "networkNameColumn" and "networkKindColumn" (their identifiers under
    // kColumnIdentifierRole), and no rows.
    virtual QAbstractItemModel& trustedNetworksTableViewDataSource() = 0;
};

class ConnectionSettingsViewModel final : public ConnectionSettingsViewModelProtocol {
  public:
    ConnectionSettingsViewModel();
    ~ConnectionSettingsViewModel() override;

    QAbstractItemModel& trustedNetworksTableViewDataSource() override { return *dataSource_; }

  private:
    std::unique_ptr<QAbstractItemModel> dataSource_;
};
