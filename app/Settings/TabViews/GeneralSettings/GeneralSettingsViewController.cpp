#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include "Common/Logging/Log.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Settings/ShellActions.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : bridge_(bridge), viewModel_(std::move(bridge)) {}

QWidget* GeneralSettingsViewController::loadView() {
    mainView_ = new GeneralSettingsView;
    mainView_->viewDelegate = this;
    return mainView_;
}

void GeneralSettingsViewController::viewDidLoad() {
    QPointer<GeneralSettingsView> view = mainView_;
    viewModel_.setOnUpdate([this, view] {
        if (view) updateView();
    });
    // Observers stay with the bridge; once the window is gone this one finds no view.
    bridge_->addAppSettingsObserver([this, view] {
        DispatchQueue::main().async([this, view] {
            if (!view) return;
            QTimer::singleShot(kSettingsSettleMs, view, [this] {
                viewModel_.refresh();
                updateView();
            });
        });
    });
    mainView_->onWillAppear = [this] { viewModel_.refresh(); };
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
    view.launchAtLoginCheckBox()->setChecked(UserDefaults::standard().boolean(kLaunchAtLoginKey));
}

void GeneralSettingsViewController::didClickLaunchAtLogin() {
    QCheckBox& box = *mainView_->launchAtLoginCheckBox();
    const bool on = box.isChecked();
    if (!ShellActions::setLaunchAtLogin(on)) {
        box.setChecked(!on);  // the entry stayed as it was
        return;
    }
    UserDefaults::standard().set(kLaunchAtLoginKey, on);
}

void GeneralSettingsViewController::didClickCheckForUpdates() {
    ShellActions::checkForUpdates();
}
