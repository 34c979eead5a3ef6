/*
 * Draws the status item's image from the bridge's cached daemon status, tinting the template to
 * suit the current light or dark look, and redraws it each time the theme observer fires.
 */
#include "MainView/MainButtonManager.h"

#include "Common/UI/AppearanceManager.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainMenuModel.h"
#include "Platform/Images.h"
#include "Platform/StatusItem.h"

MainButtonManager::MainButtonManager(StatusItem& innerButton, std::shared_ptr<LoxoIPC> loxoIPC)
    : innerButton_(innerButton), loxoIPC_(std::move(loxoIPC)) {
    AppearanceManager::shared().addThemeObserver(this, [this] { update(); });
}

MainButtonManager::~MainButtonManager() = default;

void MainButtonManager::update() {
    const QIcon image = imageNamed(statusItemImageName(loxoIPC_->daemonStatus()));
    const QColor ink = AppearanceManager::isDarkMode() ? Qt::white : Qt::black;
    // The image is tinted and fixed at 16×16, so icons of any natural size show at one size on the
    // status item.
    innerButton_.setImage(templateImage(image, ink, QSize(16, 16)));
}
