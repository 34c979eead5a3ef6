#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include "Common/Logging/Log.h"
#include "Common/Model/DefaultsKeys.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Settings/ShellActions.h"

#include <QCheckBox>
#include <QLabel>

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : viewModel_(std::move(bridge)) {}

QWidget* GeneralSettingsViewController::loadView() {
    mainView_ = new GeneralSettingsView;
    mainView_->setDelegate(this, this);
    return mainView_;
}

void GeneralSettingsViewController::viewDidLoad() {
    connect(&viewModel_, &ViewModel::onUpdate, this, [this] {
        if (mainView_) updateView();
    });
    viewModel_.followAppSettings();
    connect(mainView_, &SettingsTabView::willAppear, this, [this] { viewModel_.refresh(); });
    viewModel_.fetchAccountID();
    updateView();
}

void GeneralSettingsViewController::updateView() {
    GeneralSettingsView& view = *mainView_;
    const auto& model = viewModel_;
    view.connectionValueLabel()->setText(model.traceModel().isLoading() ? QString()
                                                                        : model.serviceModeText());
    view.protocolValueLabel()->setText(model.protocolModel().isLoading() ? QString()
                                                                         : model.dnsProtocolText());
    view.colocationValueLabel()->setText(model.coloText());
    view.connectionTypeValueLabel()->setText(model.connectionTypeText());
    view.publicIPValueLabel()->setText(model.publicIPText());
    view.idValueLabel()->setText(model.accountIDText());
    view.appVersionLabel()->setText(model.versionText());
    // The entry itself, which the desktop's own settings may have changed since.
    view.launchAtLoginCheckBox()->setChecked(LoginItem::isEnabled(LoginItem::launcherIdentifier()));
}

void GeneralSettingsViewController::didClickLaunchAtLogin() {
    QCheckBox& box = *mainView_->launchAtLoginCheckBox();
    const bool on = box.isChecked();
    if (!ShellActions::setLaunchAtLogin(on)) {
        box.setChecked(!on);  // the entry stayed as it was
        return;
    }
    UserDefaults::standard().set(DefaultsKeys::launchAtLogin, on);
}

void GeneralSettingsViewController::didClickCheckForUpdates() {
    ShellActions::checkForUpdates();
}
