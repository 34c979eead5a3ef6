#pragma once

#include "Common/Model/LoxoDevice.h"

#include <QAbstractTableModel>

#include <vector>

// The devices of the account as a table of one column: the title is the device's name (its
// type when it has none), followed by " (This device)" for this installation; the
// subtitle is the type of a device without a name. Main thread only.
class DeviceListModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Role { SubtitleRole = Qt::UserRole + 1, DeviceIdRole };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the list; `registrationId` (lower case) marks this installation's device.
    void setDevices(std::vector<LoxoDevice> devices, QString registrationId);
    const std::vector<LoxoDevice>& devices() const { return devices_; }

    // The title of a device: `base`, with the mark when its id equals `registrationId`
    // exactly (letter case counts).
    static QString displayName(const LoxoDevice& device, const QString& base,
                               const QString& registrationId);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<LoxoDevice> devices_;
    QString registrationId_;
};
