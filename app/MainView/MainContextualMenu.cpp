#include "MainView/MainContextualMenu.h"

#include "About/AboutManager.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Localization.h"
#include "Loxo/LoxoIPC.h"
#include "Settings/SettingsManager.h"

#include <QApplication>

#include <optional>

MainContextualMenu::MainContextualMenu(std::shared_ptr<ServiceManager> serviceManager,
                                       QWidget* parent)
    : QMenu(parent), serviceManager_(std::move(serviceManager)) {
    setObjectName(QStringLiteral("mainContextualMenu"));
    setSeparatorsCollapsible(false);
    // As a window of its own it would not take the popover's light or dark look.
    setAttribute(Qt::WA_WindowPropagation);
    reloadMenu();
}

QAction* MainContextualMenu::addItem(const char* key, const char* objectName,
                                     void (MainContextualMenu::*action)()) {
    QAction* item = addAction(localizedString(QLatin1String(key)));
    item->setObjectName(QLatin1String(objectName));
    connect(item, &QAction::triggered, this, action);
    return item;
}

void MainContextualMenu::reloadMenu() {
    clear();
    tessalyItem_ = addAction(serviceModeTitle(ServiceModeChoice::tessaly));
    tessalyItem_->setObjectName(QStringLiteral("tessalyItem"));
    tessalyWithLoxoItem_ = addAction(serviceModeTitle(ServiceModeChoice::tessalyWithLoxo));
    tessalyWithLoxoItem_->setObjectName(QStringLiteral("tessalyWithLoxoItem"));
    for (QAction* item : {tessalyItem_, tessalyWithLoxoItem_}) {
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { changeServiceMode(item); });
    }
    setCheckMarks(checkedServiceMode(serviceManager_->loxoIPC()->getOperationMode()));

    addSeparator();
    addSeparator();
    addItem("preferences-button", "preferencesItem", &MainContextualMenu::openSettingsWindow);
    addItem("send-feedback", "sendFeedbackItem", &MainContextualMenu::openSendFeedbackWindow);
    addItem("about-title", "aboutItem", &MainContextualMenu::openAboutWindow);
    addSeparator();
    addItem("main-menu-quit", "quitItem", &MainContextualMenu::terminate);
}

void MainContextualMenu::setCheckMarks(ServiceModeChoice checked) {
    tessalyItem_->setChecked(checked == ServiceModeChoice::tessaly);
    tessalyWithLoxoItem_->setChecked(checked == ServiceModeChoice::tessalyWithLoxo);
}

void MainContextualMenu::changeServiceMode(QAction* sender) {
    const auto& bridge = serviceManager_->loxoIPC();
    std::optional<ServiceModeChoice> choice;
    if (sender == tessalyItem_) choice = ServiceModeChoice::tessaly;
    if (sender == tessalyWithLoxoItem_) choice = ServiceModeChoice::tessalyWithLoxo;
    if (choice) {
        setCheckMarks(*choice);
        // The daemon pushes no state for a mode change while unprotected: the popover
        // refreshes itself once the daemon has confirmed the mode.
        bridge->setOperationMode(operationMode(*choice),
                                 [manager = std::weak_ptr(serviceManager_)](bool changed) {
                                     const auto serviceManager = manager.lock();
                                     if (changed && serviceManager) serviceManager->refreshAll();
                                 });
    }
    // The cache changes only when the daemon has answered: until then the marks show the
    // mode in force before the choice.
    setCheckMarks(checkedServiceMode(bridge->getOperationMode()));
}

void MainContextualMenu::openSettingsWindow() {
    SettingsManager::openSettings(SettingsTab::general, serviceManager_->loxoIPC());
}

void MainContextualMenu::openSendFeedbackWindow() {
    SettingsManager::openSettings(SettingsTab::feedback, serviceManager_->loxoIPC());
}

void MainContextualMenu::openAboutWindow() {
    AboutManager::showAboutWindow();
}

void MainContextualMenu::terminate() {
    // The program's end ends the daemon's client and writes the log out.
    QApplication::quit();
}
