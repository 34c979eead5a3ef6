#include "MainView/MainViewController.h"

#include "Common/Controls/ToggleSwitch.h"
#include "Common/Controls/TransparentButton.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleColors.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/StyledText.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainContextualMenu.h"
#include "MainView/MainMenuModel.h"
#include "MainView/MainViewModel.h"
#include "Platform/Dispatch.h"
#include "Settings/SettingsManager.h"

#include <QPushButton>
#include <QTimer>

namespace {

// The style's colour of a role; none for the text colour, which the view's look gives.
std::optional<QColor> styleColor(StatusColor color) {
    switch (color) {
        case StatusColor::blue:
            return StyleColors::blue();
        case StatusColor::red:
            return StyleColors::red();
        case StatusColor::text:
            return std::nullopt;
    }
    return std::nullopt;
}

StyledText styledTitle(const StatusTitle& title) {
    return StyledText(title.text, StyleConstants::brandBoldFont(), styleColor(title.color),
                      TextAlignment::center, 0, 0);
}

StyledText styledText(const StatusText& status) {
    StyledText text(status.text, StyleConstants::brandFont(), std::nullopt, TextAlignment::center,
                    StyleConstants::lineSpacing, 0);
    for (const StatusHighlight& highlight : status.highlights) {
        std::map<TextAttribute, TextAttributeValue> attributes{
            {TextAttribute::font, StyleConstants::brandBoldFont()}};
        if (const auto color = highlight.color ? styleColor(*highlight.color) : std::nullopt)
            attributes.emplace(TextAttribute::foregroundColor, *color);
        text.addAttributes(attributes, highlight.text);
    }
    return text;
}

}  // namespace

MainViewController::~MainViewController() {
    // The view goes after this part of the controller: it must not report to it meanwhile.
    if (mainView_) mainView_->setDelegate(nullptr, nullptr);
}

std::shared_ptr<MainViewController> MainViewController::create(
    std::shared_ptr<ServiceManager> serviceManager) {
    auto controller = std::make_shared<MainViewController>();
    controller->setViewModel(std::make_shared<MainViewModel>(std::move(serviceManager)));
    return controller;
}

void MainViewController::setViewModel(std::shared_ptr<MainViewModelProtocol> viewModel) {
    if (viewModel_) viewModel_->disconnect(this);
    viewModel_ = std::move(viewModel);
    if (viewModel_) connect(viewModel_.get(), &ViewModel::onUpdate, this, [this] { update(); });
}

QWidget* MainViewController::loadView() {
    mainView_ = new MainView;
    mainView_->resize(qRound(StyleConstants::popoverWidth), qRound(StyleConstants::popoverHeight));
    mainView_->setDelegate(this, this);
    return mainView_;
}

void MainViewController::viewDidLoad() {
    update();
}

void MainViewController::update() {
    if (!mainView_ || !viewModel_) return;

    // The account type may come on the daemon client's thread; the image is set here.
    viewModel_->logoImage([view = mainView_](QString name) {
        if (isMainThread()) {
            if (view) view->setLogoImage(name);
            return;
        }
        DispatchQueue::main().async([view, name] {
            if (view) view->setLogoImage(name);
        });
    });
    mainView_->setServiceModeTitle(serviceModeTitle(
        checkedServiceMode(viewModel_->serviceManager()->loxoIPC()->getOperationMode())));
    mainView_->centerButton()->setText(QString());
    mainView_->centerButton()->setVisible(true);
    mainView_->setStatusTitle(styledTitle(viewModel_->statusTitle()));
    mainView_->setStatusText(styledText(viewModel_->statusText()));
    mainView_->mainSwitch()->setChecked(viewModel_->isMainSwitchOn());
    mainView_->mainSwitch()->setTintColor(*styleColor(viewModel_->switchTint()));
    if (mainMenu_) mainMenu_->reloadMenu();
}

void MainViewController::mainViewDidToggleSwitch(bool isOn) {
    if (viewModel_) viewModel_->toggleConnection(isOn);
}

void MainViewController::mainViewDidClickSettings(QPushButton* settingsButton) {
    if (!viewModel_) return;
    // The button's child: assistive technologies find the open menu below it.
    auto menu = std::make_unique<MainContextualMenu>(viewModel_->serviceManager(), settingsButton);
    QObject::connect(menu.get(), &QMenu::aboutToHide, menu.get(), [this] { menuDidClose(); });
    // Opened by the keyboard (or a screen reader), the menu starts at its first item, which
    // assistive technologies then announce; under the pointer no item is chosen yet.
    if (!settingsButton->underMouse()) {
        QTimer::singleShot(0, menu.get(), [menu = menu.get()] {
            if (menu->isVisible() && !menu->activeAction())
                menu->setActiveAction(menu->actions().value(0));
        });
    }
    // The first item opens over the middle of the settings button; this returns once the
    // menu has closed.
    const QPoint centre = settingsButton->geometry().center();
    menu->exec(mainView_->topBar()->mapToGlobal(centre), menu->actions().value(0));
    mainMenu_ = std::move(menu);
}

void MainViewController::mainViewDidClickBug() {
    if (viewModel_)
        SettingsManager::openSettings(SettingsTab::feedback,
                                      viewModel_->serviceManager()->loxoIPC());
}

void MainViewController::menuDidClose() {
    mainMenu_.reset();
}
