#include "AppDelegate.h"

#include "Identifiers.h"
#include "MainApplicationPath.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

namespace {

// The application runs when some process owns the session-bus name equal to its bundle
// identifier; the bus compares names exactly, so a name that only begins with it (the
// launcher's own, for one) does not count.
bool mainApplicationRuns(const QDBusConnection& bus) {
    const QDBusConnectionInterface* busInterface = bus.interface();
    return busInterface && busInterface->isServiceRegistered(Identifiers::mainBundle).value();
}

}  // namespace

void AppDelegate::applicationDidFinishLaunching() {
    launchMainAppOrQuit();
}

void AppDelegate::terminate() {
    QCoreApplication::quit();
}

void AppDelegate::launchMainAppOrQuit() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (mainApplicationRuns(bus)) {
        terminate();
        return;
    }

    // Only the signal carrying the application's own identifier ends the launcher; the bus
    // filters on that argument.
    const bool observing = bus.connect(QString(), QString(), Identifiers::killLauncherInterface,
                                       Identifiers::killLauncher, {Identifiers::mainBundle},
                                       QString(), this, SLOT(terminate()));

    const std::optional<QString> path =
        mainApplicationPath(QCoreApplication::applicationFilePath());
    // An application that cannot be started would never tell the launcher to quit.
    if (!path) {
        fail(QStringLiteral("no application beside the launcher at ") +
             QCoreApplication::applicationFilePath());
        return;
    }
    QProcess application;
    application.setProgram(*path);
    if (!application.startDetached()) {
        fail(QStringLiteral("cannot start ") + *path + QStringLiteral(": ") +
             application.errorString());
        return;
    }

    // Without a session bus nothing could ever tell the launcher to quit.
    if (!observing) terminate();
}

void AppDelegate::fail(const QString& reason) {
    qCritical("kestrum: %s", qUtf8Printable(reason));
    QCoreApplication::exit(1);
}
