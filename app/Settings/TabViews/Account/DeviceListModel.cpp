/*
 * Presents the account's device list to Qt views as a flat table with one column. setDevices
 * replaces the whole list within one model reset. data derives each row's title, subtitle and id
 * from the stored device and the registration id.
 */
#include "Settings/TabViews/Account/DeviceListModel.h"

#include "Common/UI/Localization.h"

void DeviceListModel::setDevices(std::vector<LoxoDevice> devices, QString registrationId) {
    // Bracketing the swap with a reset makes attached views drop every cached row and index before
    // the vector changes.
    beginResetModel();
    devices_ = std::move(devices);
    registrationId_ = std::move(registrationId);
    endResetModel();
}

QString DeviceListModel::displayName(const LoxoDevice& device, const QString& base,
                                     const QString& registrationId) {
    // An empty registration id marks no device, not even one whose id is also empty.
    if (registrationId.isEmpty() || device.id != registrationId) return base;
    return base + QStringLiteral(" (") + localizedString(QStringLiteral("this-device")) + u')';
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(devices_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives an empty variant, not an out-of-range read.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LoxoDevice& device = devices_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // A device named "Laptop" whose id equals the registration shows "Laptop (This
            // device)" with the mark localised. An unnamed device shows its type instead of a
            // name.
            return displayName(device, device.name.value_or(device.type), registrationId_);
        case SubtitleRole:
            // Only an unnamed device gets a subtitle, so its type is not shown twice.
            return device.name ? QString() : device.type;
        case DeviceIdRole:
            return device.id;
        default:
            return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section != 0 || role != Qt::DisplayRole) return {};
    return localizedString(QStringLiteral("devices-table-header-title"));
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    // Rows are shown, not chosen.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
