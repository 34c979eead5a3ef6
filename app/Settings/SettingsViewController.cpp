/*
 * Builds the settings window's content. loadView makes a bare container, and viewDidLoad fills it
 * with a tab widget whose tabs are child view controllers for General, Account and Feedback. Each
 * controller gets the daemon bridge held since construction. The Account controller's requests for
 * device options go to presentDeviceOptions, with that controller as the presenter. selectTab
 * turns the SettingsTab value straight into a tab index, so it does nothing until viewDidLoad has
 * made the tab widget.
 */
#include "Settings/SettingsViewController.h"

#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Settings/TabViews/Account/AccountSettingsViewController.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsViewController.h"
#include "Settings/TabViews/Feedback/FeedbackViewController.h"
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsViewController::SettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : bridge_(std::move(bridge)) {}

QWidget* SettingsViewController::loadView() {
    innerView_ = new QWidget;
    innerView_->setObjectName(QStringLiteral("settingsView"));
    return innerView_;
}

void SettingsViewController::viewDidLoad() {
    tabView_ = new QTabWidget(innerView_);
    tabView_->setObjectName(QStringLiteral("settingsTabs"));
    tabView_->setAccessibleName(localizedString(QStringLiteral("preferences-title")));
    // Kept in its own variable so that its signal can be connected before it is moved into the tab
    // table below.
    auto account = std::make_shared<AccountSettingsViewController>(bridge_);
    // A device row of the Account tab asks for its options sheet.
    connect(account.get(), &AccountSettingsViewController::deviceOptionsRequested, account.get(),
            [presenter = account.get()](const LoxoDevice& device) {
                // The sheet is presented over the Account tab's own view, not over the whole
                // settings view.
                presentDeviceOptions(*presenter, device);
            });
    // In the order of SettingsTab.
    const std::pair<const char*, std::shared_ptr<ViewController>> tabs[] = {
        {"preferences-general", std::make_shared<GeneralSettingsViewController>(bridge_)},
        {"preferences-account", std::move(account)},
        {"preferences-feedback", std::make_shared<FeedbackViewController>()},
    };
    // The array order fixes the tab indices that selectTab relies on: general is 0, account is 1
    // and feedback is 2.
    for (const auto& [key, controller] : tabs) {
        addChildViewController(controller);
        tabView_->addTab(controller->view(), localizedString(QString::fromLatin1(key)));
    }
    auto* layout = new QVBoxLayout(innerView_);
    layout->setContentsMargins(int(StyleConstants::tabSideInset), int(StyleConstants::tabTopInset),
                               int(StyleConstants::tabSideInset),
                               int(StyleConstants::tabBottomInset));
    layout->addWidget(tabView_);
}

void SettingsViewController::selectTab(SettingsTab tab) {
    // The cast works only while the enum's values match the tab order. The QPointer check makes
    // this a no-op before viewDidLoad and after the tab widget is gone.
    if (tabView_) tabView_->setCurrentIndex(int(tab));
}
