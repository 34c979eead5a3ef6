#pragma once

#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsViewModel.h"

#include <QWidget>

#include <vector>

class TrustedNetworksView;

// The Connection pane: the trusted-networks section under a separator. Nothing fills its
// table and none of its controls reaches the daemon.
class ConnectionSettingsView final : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionSettingsView(QWidget* parent = nullptr);

    ConnectionSettingsViewModel& viewModel() { return viewModel_; }
    TrustedNetworksView* trustedNetworksView() const { return trustedNetworksView_; }
    const std::vector<QWidget*>& separators() const { return separators_; }

    // Gives the separators the theme's grid colour.
    void updateLayer();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    ConnectionSettingsViewModel viewModel_;
    TrustedNetworksView* trustedNetworksView_ = nullptr;  // children of this view
    std::vector<QWidget*> separators_;
};

// The trusted-networks section: a header, the (empty) two-column table and the plus/minus
// control, whose presses are only reported on standard output.
class TrustedNetworksView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 160;
    static constexpr int kNameColumnMinimumWidth = 200;

    explicit TrustedNetworksView(QWidget* parent = nullptr);

    class QTableView* tableView() const {
        return tableView_;
    }
    class PlusMinusButton* plusMinusButton() const {
        return plusMinusButton_;
    }

  private:
    QTableView* tableView_ = nullptr;
    PlusMinusButton* plusMinusButton_ = nullptr;
};
