/*
 * Connects the General tab's view to its view model. loadView builds the view and answers its
 * buttons; viewDidLoad subscribes to model updates, follows settings and daemon status, reruns the
 * diagnostics whenever the tab appears, and fills the labels once. Clicks go to the model or the
 * shell.
 */
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include "Common/Logging/Log.h"
#include "Settings/ShellActions.h"

#include <QCheckBox>
#include <QLabel>

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : viewModel_(std::move(bridge)) {}

QWidget* GeneralSettingsViewController::loadView() {
    mainView_ = new GeneralSettingsView;
    // Passing this controller as the context ends the button connections when the controller goes.
    mainView_->setDelegate(this, this);
    return mainView_;
}

void GeneralSettingsViewController::viewDidLoad() {
    connect(&viewModel_, &ViewModel::onUpdate, this, [this] {
        // mainView_ is a QPointer, so an update arriving after the view was destroyed is dropped.
        if (mainView_) updateView();
    });
    viewModel_.followAppSettings();
    viewModel_.followDaemonStatus();
    connect(mainView_, &SettingsTabView::willAppear, this, [this] { viewModel_.refresh(); });
    viewModel_.fetchAccountID();
    // Fills the labels at once with whatever the model holds; the results of the fetches follow
    // through onUpdate.
    updateView();
}

void GeneralSettingsViewController::updateView() {
    GeneralSettingsView& view = *mainView_;
    const auto& model = viewModel_;
    // While a diagnostic runs its label is blank instead of showing the previous result.
    view.connectionValueLabel()->setText(model.traceModel().isLoading() ? QString()
                                                                        : model.serviceModeText());
    view.protocolValueLabel()->setText(model.protocolModel().isLoading() ? QString()
                                                                         : model.dnsProtocolText());
    view.colocationValueLabel()->setText(model.coloText());
    view.connectionTypeValueLabel()->setText(model.connectionTypeText());
    view.publicIPValueLabel()->setText(model.publicIPText());
    view.idValueLabel()->setText(model.accountIDText());
    view.appVersionLabel()->setText(model.versionText());
    updateLaunchAtLogin();
}

void GeneralSettingsViewController::updateLaunchAtLogin() {
    mainView_->launchAtLoginCheckBox()->setChecked(viewModel_.launchesAtLogin());
    QLabel& refusal = *mainView_->launchAtLoginRefusalLabel();
    refusal.setText(viewModel_.launchAtLoginRefusalText());
    refusal.setVisible(!refusal.text().isEmpty());
}

void GeneralSettingsViewController::didClickLaunchAtLogin() {
    // The box already shows the clicked state; the setting may be refused, so updateLaunchAtLogin
    // reads the real autostart state back and unticks or reticks the box.
    viewModel_.setLaunchAtLogin(mainView_->launchAtLoginCheckBox()->isChecked());
    updateLaunchAtLogin();
}

void GeneralSettingsViewController::didClickCheckForUpdates() {
    ShellActions::checkForUpdates();
}
