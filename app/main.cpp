// Vantorel Tessaly: the menu-bar application. The program entry makes the application
// delegate and the status item and runs the event loop; the delegate does the rest.

#include "AppDelegate.h"
#include "BuildInfo.h"
#include "Common/Logging/Log.h"
#include "Common/Model/DaemonEnumTexts.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Bundle.h"
#include "Platform/ButtonAccessibility.h"
#include "Platform/DesktopBus.h"
#include "Platform/Fonts.h"
#include "Platform/Popover.h"
#include "Platform/ProcessMemory.h"
#include "Platform/StatusItem.h"
#include "Platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "tarn/standard_descriptors.h"

namespace {

// Development aid for scripts/screenshot.sh: after `delayMs`, clicks the named buttons one
// after another, then saves a picture of the whole screen and quits.
void screenshotAndQuit(const QString& path, QStringList presses, int delayMs,
                       std::shared_ptr<LoxoIPC> bridge) {
    QTimer::singleShot(
        delayMs, [path, presses = std::move(presses), bridge = std::move(bridge)]() mutable {
            if (!presses.isEmpty()) {
                const QString name = presses.takeFirst();
                bool clicked = false;
                // The status item is no widget: "statusItem" stands for a click on it.
                if (name == QLatin1String("statusItem") && StatusItem::main()) {
                    emit StatusItem::main()->activated();
                    clicked = true;
                }
                for (QWidget* widget : clicked ? QWidgetList() : QApplication::allWidgets()) {
                    auto* button = qobject_cast<QAbstractButton*>(widget);
                    if (button && button->objectName() == name && button->isVisible()) {
                        button->click();
                        clicked = true;
                        break;
                    }
                }
                if (!clicked) qWarning().noquote() << "No visible button named" << name;
                screenshotAndQuit(path, std::move(presses), 500, std::move(bridge));
                return;
            }
            qInfo().noquote() << "Daemon status:" << describeDaemonStatus(bridge->daemonStatus());
            QScreen* screen = QGuiApplication::primaryScreen();
            const bool saved = screen && screen->grabWindow(0).save(path, "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
}

// Development aid for the start-up benchmark: prints one line when the first popover (the
// main one or the onboarding's) is shown, with the resident memory at that moment.
class FirstPopoverReporter final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<Popover*>(watched)) {
            std::printf("first popover shown rss=%llu\n",
                        static_cast<unsigned long long>(processPhysicalFootprint().value_or(0)));
            std::fflush(stdout);
            qApp->removeEventFilter(this);
        }
        return false;
    }
};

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
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a PNG of the screen and quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption press(QStringLiteral("press"),
                                   QStringLiteral("Before the screenshot, click the button "
                                                  "with this object name, or the status item "
                                                  "for \"statusItem\" (repeatable)."),
                                   QStringLiteral("name"));
    const QCommandLineOption delay(QStringLiteral("screenshot-delay"),
                                   QStringLiteral("Milliseconds before the screenshot "
                                                  "(default 1000)."),
                                   QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption reportFirstPopover(
        QStringLiteral("report-first-popover"),
        QStringLiteral("Print a line when the first popover is shown (for benchmarks)."));
    options.addOptions({screenshot, press, delay, reportFirstPopover});
    options.process(application);

    FirstPopoverReporter reporter;
    if (options.isSet(reportFirstPopover)) application.installEventFilter(&reporter);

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

    if (options.isSet(screenshot))
        screenshotAndQuit(options.value(screenshot), options.values(press),
                          options.value(delay).toInt(), delegate->serviceManager()->loxoIPC());
    return QApplication::exec();
}
