#pragma once

#include "Common/UI/DelegateConnections.h"
#include "Settings/SettingsAuxViews.h"

#include <QList>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Told of the General tab's two buttons.
class GeneralSettingsViewDelegate {
  public:
    virtual ~GeneralSettingsViewDelegate() = default;
    virtual void didClickLaunchAtLogin() = 0;
    virtual void didClickCheckForUpdates() = 0;
};

// The General tab's controls: a card of connection facts, the launch-at-login box and the
// version with the check-for-updates button.
class GeneralSettingsView final : public SettingsTabView {
    Q_OBJECT

  public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    // Reports the two buttons to `delegate` while `context` (the delegate itself, or its
    // owner) lives; replaces the delegate set before. None: nothing is reported.
    void setDelegate(GeneralSettingsViewDelegate* delegate, const QObject* context);

    QCheckBox* launchAtLoginCheckBox() const { return launchAtLoginCheckBox_; }
    // Why launch at login could not be changed; hidden while there is nothing to tell.
    QLabel* launchAtLoginRefusalLabel() const { return launchAtLoginRefusalLabel_; }
    QLabel* connectionTypeValueLabel() const { return connectionTypeValueLabel_; }
    QLabel* publicIPValueLabel() const { return publicIPValueLabel_; }
    QLabel* idValueLabel() const { return idValueLabel_; }
    QLabel* connectionValueLabel() const { return connectionValueLabel_; }
    QLabel* protocolValueLabel() const { return protocolValueLabel_; }
    QLabel* colocationValueLabel() const { return colocationValueLabel_; }
    QLabel* appVersionLabel() const { return appVersionLabel_; }
    QPushButton* checkForUpdatesButton() const { return checkForUpdatesButton_; }

  signals:
    void didClickLaunchAtLogin();
    void didClickCheckForUpdates();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    DelegateConnections delegateConnections_;
    void addConnectivityCard(QVBoxLayout& stack);
    void addLaunchAtLoginSection(QVBoxLayout& stack);
    void addVersionRow(QVBoxLayout& stack);
    QLabel* addRow(QVBoxLayout& stack, const char* key, const char* objectName);
    // The card's and separators' colours of the current theme.
    void updateLayer();

    QCheckBox* launchAtLoginCheckBox_ = nullptr;
    QLabel* launchAtLoginRefusalLabel_ = nullptr;
    QLabel* connectionTypeValueLabel_ = nullptr;
    QLabel* publicIPValueLabel_ = nullptr;
    QLabel* idValueLabel_ = nullptr;
    QLabel* connectionValueLabel_ = nullptr;
    QLabel* protocolValueLabel_ = nullptr;
    QLabel* colocationValueLabel_ = nullptr;
    QLabel* appVersionLabel_ = nullptr;
    QPushButton* checkForUpdatesButton_ = nullptr;
    QWidget* innerContentView_ = nullptr;
    QList<QWidget*> separators_;
    QList<QLabel*> secondaryTexts_;  // in the look's secondary grey
};
