#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include "Common/Logging/Log.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "Settings/ShellActions.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : bridge_(bridge), viewModel_(std::move(bridge)) {}

QWidget* GeneralSettingsViewController::loadView() {
    mainView_ = new GeneralSettingsView;
    mainView_->setViewDelegate(this, this);
    return mainView_;
}

void GeneralSettingsViewController::viewDidLoad() {
    connect(&viewModel_, &ViewModel::onUpdate, this, [this] {
        if (mainView_) updateView();
    });
    // The observer runs on the client's thread and goes with this controller; only the
    // main queue looks at the controller.
    bridge_->addAppSettingsObserver(this, [self = QPointer(this)] {
        DispatchQueue::main().async([self] {
            if (!self || !self->mainView_) return;
            QTimer::singleShot(kSettingsSettleMs, self, [controller = self.data()] {
                controller->viewModel_.refresh();
                controller->updateView();
            });
        });
    });
    connect(mainView_, &SettingsTabView::willAppear, this, [this] { viewModel_.refresh(); });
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
    view.connectionTypeValueLabel()->setText(QStringLiteral("NA"));
    view.publicIPValueLabel()->setText(model.publicIPText());
    QPointer<QLabel> idLabel = view.idValueLabel();
    bridge_->getAccountID([idLabel](QString id) {
        DispatchQueue::main().async([idLabel, id] {
            if (idLabel) idLabel->setText(id);
        });
    });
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
    viewModel_.setLaunchAtLogin(mainView_->launchAtLoginCheckBox()->isChecked());
    updateLaunchAtLogin();
}

void GeneralSettingsViewController::didClickCheckForUpdates() {
    ShellActions::checkForUpdates();
}
