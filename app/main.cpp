// Vantorel Tessaly: starts the application's foundation, connects to the daemon and shows
// its popover.

#include "Common/Logging/ConsoleLog.h"
#include "Common/Logging/FileLog.h"
#include "Common/Logging/Log.h"
#include "Common/Model/DaemonEnumTexts.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/PopoverPresenter.h"
#include "Common/UI/StyleConstants.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Bundle.h"
#include "Platform/Fonts.h"
#include "Platform/Images.h"
#include "Platform/StatusItem.h"
#include "Platform/ViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

namespace {

// The popover's content until the main view exists: an empty view of the popover's size.
class EmptyViewController final : public ViewController {
  protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(int(StyleConstants::popoverWidth), int(StyleConstants::popoverHeight));
        return view;
    }
};

// Follows the daemon's state on the status item until the main view exists.
class StatusItemFollower final : public ServiceManagerDelegate {
  public:
    explicit StatusItemFollower(StatusItem& item) : item_(item) {}
    void serviceManagerDidUpdate() override {
        const DaemonStatus status = LoxoIPC::shared()->daemonStatus();
        if (status == DAEMON_STATUS_REGISTRATION_MISSING) return;
        const bool off = status == DAEMON_STATUS_DISCONNECTED;
        item_.setImage(imageNamed(off ? QStringLiteral("tessaly-off-icon")
                                      : QStringLiteral("tessaly-on-icon")));
    }

  private:
    StatusItem& item_;
};

void installLogSinks() {
    auto console = std::make_shared<ConsoleLog>(qint32(::getpid()));
    FileLogManager::removeLegacyLogs(FileLogManager::Source::app);
    auto file = std::make_shared<FileLog>(FileLogManager::Source::app);
    Log::setLoggers({console, file});
}

// Saves a picture of the whole screen once the popover is up, then quits, telling how far
// the connection to the daemon got.
void screenshotAndQuit(const QString& path, bool daemonReached) {
    QTimer::singleShot(700, [path, daemonReached] {
        qInfo().noquote() << (daemonReached ? "Daemon reached, status:" : "Daemon not reached.")
                          << describeDaemonStatus(LoxoIPC::shared()->daemonStatus());
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(path, "PNG");
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel Tessaly"));
    QApplication::setApplicationVersion(Bundle::main().shortVersion());
    QApplication::setQuitOnLastWindowClosed(false);  // the popover closing must not quit

    QCommandLineParser options;
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a PNG of the screen and quit."),
                                        QStringLiteral("file"));
    options.addOption(screenshot);
    options.process(app);

    registerBundleFonts(Bundle::main());
    installLogSinks();

    StatusItem statusItem;
    statusItem.setImage(imageNamed(QStringLiteral("tessaly-off-icon")));
    statusItem.setToolTip(QStringLiteral("Vantorel Tessaly"));
    statusItem.show();

    const auto presenter = PopoverPresenter::create(std::make_shared<Popover>());
    presenter->setContentViewController(std::make_shared<EmptyViewController>());
    QObject::connect(&statusItem, &StatusItem::activated, [&presenter] {
        if (!presenter->popover().isShown())
            presenter->showBelowStatusItem(Popover::Behavior::transient);
    });
    presenter->showBelowStatusItem(Popover::Behavior::transient);

    // The daemon's socket is "/tmp/loxo_service" unless LOXO_SOCKET_PATH names another.
    const auto serviceManager = ServiceManager::create(LoxoIPC::shared());
    const auto follower = std::make_shared<StatusItemFollower>(statusItem);
    serviceManager->setDelegate(follower);
    const bool daemonReached = serviceManager->setup();
    if (!daemonReached) Log::info(QStringLiteral("ServiceManager.setup() failed."));

    if (options.isSet(screenshot)) screenshotAndQuit(options.value(screenshot), daemonReached);
    return QApplication::exec();
}
