#pragma once

#include "Settings/SettingsAuxViews.h"

#include <QStyledItemDelegate>

class QLabel;
class QTableView;
class QVBoxLayout;

// Paints one device row: the title over the subtitle (the type of a device without a name).
class DeviceTableViewCell final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 50;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The Account tab's controls: the account type above the table of the account's devices.
class AccountSettingsView final : public SettingsTabView {
    Q_OBJECT

  public:
    explicit AccountSettingsView(QWidget* parent = nullptr);

    QVBoxLayout* topView() const { return topView_; }
    QLabel* accountTypeLabel() const { return accountTypeLabel_; }
    QTableView* tableView() const { return tableView_; }

  private:
    QVBoxLayout* topView_ = nullptr;
    QLabel* accountTypeLabel_ = nullptr;
    QTableView* tableView_ = nullptr;
};
