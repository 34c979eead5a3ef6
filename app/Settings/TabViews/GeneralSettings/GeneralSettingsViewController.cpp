#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include "Common/Logging/Log.h"
#include "Common/Model/DefaultsKeys.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Settings/ShellActions.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : bridge_(bridge), viewModel_(std::move(bridge)) {}

QWidget* GeneralSettingsViewController::loadView() {
    mainView_ = new GeneralSettingsView;
    mainView_->setDelegate(this, this);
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
