#include "AppDelegate.h"

#include "BuildInfo.h"
#include "Common/Logging/ConsoleLog.h"
#include "Common/Logging/FileLog.h"
#include "Common/Logging/FileLogManager.h"
#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Common/Model/DefaultsKeys.h"
#include "Common/UI/PopoverPresenter.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainButtonManager.h"
#include "MainView/MainContextualMenu.h"
#include "MainView/MainViewController.h"
#include "MainView/MainViewModel.h"
#include "Onboarding/OnboardingManager.h"
#include "Platform/Bundle.h"
#include "Platform/DesktopBus.h"
#include "Platform/Dispatch.h"
#include "Platform/LoginItem.h"
#include "Platform/StatusItem.h"
#include "Platform/UserDefaults.h"
#include "Services/CrashReporting.h"
#include "Services/UpdateFeed.h"
#include "Settings/ShellActions.h"

#include <unistd.h>

namespace {

AppDelegate* gShared = nullptr;

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() {
    return std::shared_ptr<AppDelegate>(new AppDelegate);
}

AppDelegate::AppDelegate()
    : popoverPresenter_(PopoverPresenter::create(std::make_shared<Popover>())),
      serviceManager_(ServiceManager::create(LoxoIPC::shared())) {
    popoverPresenter_->popover().setObjectName(QStringLiteral("mainPopover"));
    popoverPresenter_->popover().setAccessibleName(Bundle::main().displayName());
    if (!gShared) gShared = this;
}

AppDelegate::~AppDelegate() {
    if (gShared == this) gShared = nullptr;
}

AppDelegate* AppDelegate::shared() {
    return gShared;
}

QString AppDelegate::bundleIdentifier() {
    return Bundle::main().infoString(Bundle::kIdentifierKey);
}

void AppDelegate::applicationDidFinishLaunching() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.registerDefaults({{DefaultsKeys::crashOnExceptions, true}});

    // The log outputs come first: the crash-reporting adapter already writes a line.
    auto console = std::make_shared<ConsoleLog>(qint32(::getpid()));
    FileLogManager::removeLegacyLogs(FileLogManager::Source::app);
    auto file = std::make_shared<FileLog>(FileLogManager::Source::app);
    Log::setLoggers({console, file});

    CrashReporting::start(CrashReporting::reportingSecret(),
                          {CrashReporting::Service::crashes, CrashReporting::Service::analytics});

    // The About window and the General tab check for updates through this delegate.
    connect(&ShellActions::shared(), &ShellActions::updateCheckRequested, this,
            &AppDelegate::checkForUpdates);

    askLauncherToQuit();
    defaults.registerDefaults({{DefaultsKeys::launchAtLogin, true}});
    if (const auto set =
            LoginItem::setEnabled(LoginItem::launcherIdentifier(), LoginItem::launcherExecutable(),
                                  defaults.boolean(DefaultsKeys::launchAtLogin));
        !set)
        Log::error(std::nullopt, QStringLiteral("Could not update the login item: ") +
                                     escapedLogText(set.error()));

    StatusItem* statusItem = StatusItem::main();
    Q_ASSERT(statusItem);
    buttonManager_ = std::make_unique<MainButtonManager>(*statusItem, serviceManager_->loxoIPC());
    connect(statusItem, &StatusItem::activated, this, [this] { toggleMainView(true); });
    buttonManager_->update();

    serviceManager_->setDelegate(shared_from_this());
    connect(&wakeObserver_, &WakeObserver::didWake, this,
            [serviceManager = serviceManager_] { serviceManager->refreshAll(); });
    wakeObserver_.start([](bool observing) {
        if (!observing)
            Log::info(QStringLiteral("No system bus: waking from sleep is not observed."));
    });

    if (!serviceManager_->setup()) Log::info(QStringLiteral("ServiceManager.setup() failed."));
}

void AppDelegate::askLauncherToQuit() {
    // The answer arrives on the main queue, so after the login item has been set.
    DesktopBus::isNameOwned(LoginItem::launcherIdentifier(), [](bool launcherRuns) {
        if (launcherRuns)
            DesktopBus::postSignal(bundleIdentifier(),
                                   QString::fromLatin1(build_info::kKillLauncherSignal),
                                   bundleIdentifier());
    });
}

void AppDelegate::serviceManagerDidUpdate() {
    if (serviceManager_->loxoIPC()->daemonStatus() == DAEMON_STATUS_REGISTRATION_MISSING) {
        startOnboarding();
        return;
    }
    // The device has a registration (or the daemon is gone): an onboarding still shown,
    // for instance one that a late update brought back after Accept, has nothing left to do.
    if (onboardingManager_) {
        onboardingManager_->popoverPresenter()->close();
        onboardingManager_.reset();
    }
    if (!popoverPresenter_->viewController()) setupMainView();
    // Shown beside what the user is doing, without taking the keyboard from it.
    if (!popoverPresenter_->popover().isShown()) showPopover(false);
    buttonManager_->update();
    if (const auto model = mainViewModel_.lock()) model->notifyUpdate();
}

void AppDelegate::startOnboarding() {
    // The onboarding shown so far goes with its manager: its buttons would lead nowhere.
    if (onboardingManager_) onboardingManager_->popoverPresenter()->close();
    onboardingManager_ = OnboardingManager::create();
    onboardingManager_->presentOnboarding([weakSelf = weak_from_this()](LogResult result) {
        const auto self = weakSelf.lock();
        if (self) {
            // The manager's page is still running this click: drop it once it is done.
            DispatchQueue::main().async([finished = std::move(self->onboardingManager_)] {});
        }
        if (!result) {
            Log::error(result.error(), std::nullopt);
            return;
        }
        if (!self) return;
        self->serviceManager_->createNewRegistration([weakSelf](bool registered) {
            const auto self = weakSelf.lock();
            if (!self) return;
            if (registered)
                self->serviceManager_->refreshAll();
            else
                Log::info(QStringLiteral("ServiceManager.createNewRegistration() failed."));
        });
    });
}

void AppDelegate::setupMainView() {
    auto model = std::make_shared<MainViewModel>(serviceManager_);
    mainViewModel_ = model;
    auto controller = std::make_shared<MainViewController>();
    controller->setViewModel(model);  // its updates refresh the controller while it lives
    popoverPresenter_->setContentViewController(controller);
}

void AppDelegate::showPopover(bool userAsked, bool clicked) {
    // The user's show activates the popover's window and with it the application.
    using Reason = PopoverPresenter::Reason;
    popoverPresenter_->showBelowStatusItem(Popover::Behavior::transient, nullptr,
                                           !userAsked ? Reason::background
                                           : clicked  ? Reason::click
                                                      : Reason::userRequest);
}

void AppDelegate::toggleMainView(bool clicked) {
    // While the registration is missing the onboarding is what the user needs, also after
    // the window manager closed its popover: it comes back on the page it was on.
    if (serviceManager_->loxoIPC()->daemonStatus() == DAEMON_STATUS_REGISTRATION_MISSING) {
        if (onboardingManager_)
            onboardingManager_->reopen();
        else
            startOnboarding();
        return;
    }
    // No update has built the main view when the daemon never answered: built now, it
    // shows the daemon's error state instead of an empty popover.
    if (!popoverPresenter_->viewController()) setupMainView();
    // Another client of the daemon may have changed its settings; the view follows the
    // answer.
    serviceManager_->loxoIPC()->refreshAppSettings();
    // Also when shown: one a daemon update brought has not the keyboard, and may stand
    // away from where the user clicked.
    showPopover(true, clicked);
}

void AppDelegate::checkForUpdates() {
    if (!updaterController_)
        updaterController_ = std::make_unique<StandardUpdaterController>(*this);
    updaterController_->updater().checkForUpdates();
}

std::optional<QString> AppDelegate::feedURLStringForUpdater() {
    return UpdateFeed::updateFeedURL();
}

void AppDelegate::claimBusName(std::function<void(DesktopBus::NameClaim)> done) {
    DesktopBus::claimName(
        bundleIdentifier(), bundleIdentifier(), kShowPopover,
        [] {
            if (AppDelegate* delegate = shared()) delegate->toggleMainView(false);
        },
        std::move(done));
}

void AppDelegate::askRunningCopyToShowPopover(std::function<void(bool)> done) {
    DesktopBus::callMethod(bundleIdentifier(), bundleIdentifier(), kShowPopover, 5'000,
                           std::move(done));
}
