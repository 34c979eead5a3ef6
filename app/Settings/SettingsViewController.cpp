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
    // A device row of the Account tab asks for its options sheet.
    AccountSettingsViewController::setDeviceOptionsPresenter(
        [](AccountSettingsViewController& account, const LoxoDevice& device) {
            presentDeviceOptions(account, device);
        });
    tabView_ = new QTabWidget(innerView_);
    tabView_->setObjectName(QStringLiteral("settingsTabs"));
    tabView_->setAccessibleName(localizedString(QStringLiteral("preferences-title")));
    const std::pair<const char*, std::shared_ptr<ViewController>> tabs[] = {
        {"preferences-general", std::make_shared<GeneralSettingsViewController>(bridge_)},
        {"preferences-account", std::make_shared<AccountSettingsViewController>(bridge_)},
        {"preferences-feedback", std::make_shared<FeedbackViewController>()},
    };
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

void SettingsViewController::selectTab(const QString& identifier) {
    if (!tabView_) return;
    for (int i = 0; i < tabView_->count(); ++i)
        if (tabView_->tabText(i) == identifier) tabView_->setCurrentIndex(i);
}
