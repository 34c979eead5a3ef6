#pragma once

#include "Common/Model/ServiceManager.h"
#include "Platform/DesktopBus.h"
#include "Platform/WakeObserver.h"
#include "Services/SoftwareUpdater.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class MainButtonManager;
class MainViewModel;
class OnboardingManager;
class PopoverPresenter;

// The application's delegate: runs the launch sequence, answers every daemon update (the
// onboarding while the device has no registration, else the popover), is the status item's
// action and checks for software updates. Made once by the program entry and kept for the
// life of the process; everything runs on the main thread.
class AppDelegate : public QObject,
                    public ServiceManagerDelegate,
                    public UpdaterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT

  public:
    // The presenter and the service manager over the shared bridge; the first one made
    // becomes shared().
    static std::shared_ptr<AppDelegate> create();
    ~AppDelegate() override;

    // The application's delegate, or null before there is one.
    static AppDelegate* shared();

    // The application's bundle identifier (the launcher's is LoginItem::launcherIdentifier()).
    static QString bundleIdentifier();

    // Takes the application's bundle identifier as its name on the session bus, by which
    // others (the login launcher) tell that it runs, and from then on shows the popover when
    // a second start asks for it (kShowPopover); `done` gets how the claim went.
    static void claimBusName(std::function<void(DesktopBus::NameClaim)> done);
    // A second start: asks the copy that owns the name to show its popover; `done` gets
    // whether it answered.
    static void askRunningCopyToShowPopover(std::function<void(bool)> done);
    static inline const QString kShowPopover = QStringLiteral("showPopover");

    // The launch sequence; runs once the event loop has started.
    void applicationDidFinishLaunching();
    void serviceManagerDidUpdate() override;
    // The status item's action (`clicked`) and a second start's request: shows the popover,
    // takes the keyboard to its switch and asks for the daemon's settings afresh. A click
    // on an icon whose place the tray does not report opens it at the pointer; a popover a
    // daemon update showed without the keyboard is moved there and activated.
    void toggleMainView(bool clicked = false);
    // Starts a check for a newer version; the user is told what it found.
    void checkForUpdates();

    // The feed's address (UpdateFeed::updateFeedURL()).
    std::optional<QString> feedURLStringForUpdater() override;

    const std::shared_ptr<PopoverPresenter>& popoverPresenter() const { return popoverPresenter_; }
    const std::shared_ptr<ServiceManager>& serviceManager() const { return serviceManager_; }
    const std::shared_ptr<OnboardingManager>& onboardingManager() const {
        return onboardingManager_;
    }
    StandardUpdaterController* updaterController() const { return updaterController_.get(); }

  private:
    AppDelegate();
    void showPopover(bool userAsked, bool clicked = false);
    void setupMainView();
    void startOnboarding();
    // Posts "killLauncher" when a launcher runs (its answer comes later, on the main queue).
    void askLauncherToQuit();

    std::shared_ptr<PopoverPresenter> popoverPresenter_;
    std::shared_ptr<ServiceManager> serviceManager_;
    std::weak_ptr<MainViewModel> mainViewModel_;
    std::unique_ptr<MainButtonManager> buttonManager_;
    std::unique_ptr<StandardUpdaterController> updaterController_;
    std::shared_ptr<OnboardingManager> onboardingManager_;
    WakeObserver wakeObserver_;
};
