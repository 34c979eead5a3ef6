// Vantorel Tessaly: the menu-bar application. The program entry makes the application
// delegate and the status item and runs the event loop; the delegate does the rest. The
// development aids of its command line (screenshots, the start-up report) are in tools/.

#include "AppDelegate.h"
#include "BuildInfo.h"
#include "Common/Logging/Log.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Bundle.h"
#include "Platform/ButtonAccessibility.h"
#include "Platform/DesktopBus.h"
#include "Platform/Fonts.h"
#include "Platform/StatusItem.h"
#include "Platform/TerminationSignals.h"
#include "tools/LaunchAids.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "tarn/standard_descriptors.h"

namespace {

// Ends the daemon's clients when main() returns by any way, before the application object.
struct BridgesDisposedFirst {
    BridgesDisposedFirst() = default;
    BridgesDisposedFirst(const BridgesDisposedFirst&) = delete;
    BridgesDisposedFirst& operator=(const BridgesDisposedFirst&) = delete;
    ~BridgesDisposedFirst() { LoxoIPC::disposeAll(); }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (!tarn::ensure_standard_descriptors()) return 1;  // before anything opens a descriptor
    // Regular expressions are interpreted, never compiled to machine code in memory
    // without a file: the daemon's peer check refuses a client that runs such code.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(build_info::kOrganizationName));
    QApplication::setApplicationName(Bundle::main().displayName());
    QApplication::setApplicationVersion(Bundle::main().shortVersion());
    QApplication::setQuitOnLastWindowClosed(false);  // a closing popover must not quit
    installClickingButtonAccessibility();
    // The daemon's client ends before the application object and everything made after
    // it: a status push arriving while the process ends finds nothing of ours to run. Then
    // the log is written out, so that the last lines of a session are kept.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] {
        LoxoIPC::disposeAll();
        Log::flushAll();
    });
    // The end of the session ends the application as its Quit does.
    quitOnTerminationSignals();
    const BridgesDisposedFirst bridgesDisposedFirst;

    QCommandLineParser options;
    options.addHelpOption();
    options.addVersionOption();
    LaunchAids aids(options);
    options.process(application);
    aids.watchForFirstPopover();

    registerBundleFonts(Bundle::main());
    // Others (the login launcher) tell that the application runs by this name. A second
    // start leaves the work to the copy that runs: that one shows its popover.
    std::optional<DesktopBus::NameClaim> claim;
    AppDelegate::claimBusName([&claim](DesktopBus::NameClaim result) { claim = result; });
    while (!claim) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (*claim == DesktopBus::NameClaim::taken) {
        std::optional<bool> answered;
        AppDelegate::askRunningCopyToShowPopover([&answered](bool ok) { answered = ok; });
        while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::fprintf(stderr, "%s already runs%s.\n", qUtf8Printable(Bundle::main().displayName()),
                     *answered ? ": it shows its popover" : " but does not answer");
        return 0;
    }

    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    StatusItem statusItem;
    statusItem.setToolTip(Bundle::main().displayName());
    statusItem.show();
    QTimer::singleShot(0, delegate.get(), &AppDelegate::applicationDidFinishLaunching);
    if (*claim == DesktopBus::NameClaim::noBus)  // logged once the log is set up
        QTimer::singleShot(0, [] {
            Log::info(QStringLiteral("No session bus: the application's name is not claimed."));
        });

    aids.afterLaunch(delegate->serviceManager()->loxoIPC());
    return QApplication::exec();
}
