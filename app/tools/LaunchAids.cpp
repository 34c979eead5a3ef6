/*
 * Implements the development aids' command-line options and their effects. The constructor adds
 * four options to a parser held by reference, so that parser must outlive this object. After
 * parsing, watchForFirstPopover may install an application-wide event filter, and afterLaunch may
 * start the screenshot sequence. That sequence reschedules itself with single-shot timers, one
 * press per step, before it grabs the primary screen and exits.
 */
#include "tools/LaunchAids.h"

#include "Common/Model/DaemonEnumTexts.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Popover.h"
#include "Platform/ProcessMemory.h"
#include "Platform/StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// After `delayMs`, clicks the named buttons one after another, then saves a picture of the
// whole screen and quits.
void screenshotAndQuit(const QString& path, QStringList presses, int delayMs,
                       std::shared_ptr<LoxoIPC> bridge) {
    // Each step is a new timer: the first waits delayMs, and each later one waits 500 ms. So
    // "--press a --press b" with the default 1000 clicks a at 1000 ms and b at 1500 ms, then
    // shoots at 2000 ms.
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
                // An empty list skips the widget search once the status item took the click;
                // otherwise the first visible button with that object name is clicked.
                for (QWidget* widget : clicked ? QWidgetList() : QApplication::allWidgets()) {
                    auto* button = qobject_cast<QAbstractButton*>(widget);
                    if (button && button->objectName() == name && button->isVisible()) {
                        button->click();
                        clicked = true;
                        break;
                    }
                }
                // A missing button only warns, so the screenshot is still taken.
                if (!clicked) qWarning().noquote() << "No visible button named" << name;
                screenshotAndQuit(path, std::move(presses), 500, std::move(bridge));
                return;
            }
            qInfo().noquote() << "Daemon status:" << describeDaemonStatus(bridge->daemonStatus());
            QScreen* screen = QGuiApplication::primaryScreen();
            // grabWindow(0) captures the whole screen; the exit code is 1 when there is no primary
            // screen or the PNG cannot be written.
            const bool saved = screen && screen->grabWindow(0).save(path, "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
}

}  // namespace

LaunchAids::LaunchAids(QCommandLineParser& options)
    : options_(options),
      screenshot_(QStringLiteral("screenshot"),
                  QStringLiteral("Save a PNG of the screen and quit."), QStringLiteral("file")),
      press_(QStringLiteral("press"),
             QStringLiteral("Before the screenshot, click the button with this object name, "
                            "or the status item for \"statusItem\" (repeatable)."),
             QStringLiteral("name")),
      delay_(QStringLiteral("screenshot-delay"),
             QStringLiteral("Milliseconds before the screenshot (default 1000)."),
             QStringLiteral("ms"), QStringLiteral("1000")),
      reportFirstPopover_(
          QStringLiteral("report-first-popover"),
          QStringLiteral("Print a line when the first popover is shown (for benchmarks).")) {
    options_.addOptions({screenshot_, press_, delay_, reportFirstPopover_});
}

void LaunchAids::watchForFirstPopover() {
    if (options_.isSet(reportFirstPopover_)) qApp->installEventFilter(this);
}

void LaunchAids::afterLaunch(std::shared_ptr<LoxoIPC> bridge) {
    // A non-numeric --screenshot-delay turns into 0 through toInt, so the sequence starts at once.
    if (options_.isSet(screenshot_))
        screenshotAndQuit(options_.value(screenshot_), options_.values(press_),
                          options_.value(delay_).toInt(), std::move(bridge));
}

bool LaunchAids::eventFilter(QObject* watched, QEvent* event) {
    // Returning false lets every event through; removing the filter after the first Popover show
    // prints the line only once, with rss 0 when no footprint is available.
    if (event->type() == QEvent::Show && qobject_cast<Popover*>(watched)) {
        std::printf("first popover shown rss=%llu\n",
                    static_cast<unsigned long long>(processPhysicalFootprint().value_or(0)));
        // The line is flushed at once because the benchmark reads it while this process keeps
        // running.
        std::fflush(stdout);
        qApp->removeEventFilter(this);
    }
    return false;
}
