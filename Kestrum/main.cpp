// Kestrum: the login item of Vantorel Tessaly. Started at login, it starts the
// application unless that already runs and quits when the application says so.

#include "AppDelegate.h"
#include "Identifiers.h"
#include "StandardDescriptors.h"

#include <QCoreApplication>
#include <QDBusConnection>

int main(int argc, char* argv[]) {
    // First of all: a session started with a closed standard stream must not have the
    // bus connection take its place.
    ensureStandardDescriptors();

    QCoreApplication app(argc, argv);
    AppDelegate delegate;

    // The launcher shows itself among the running programs under its own identifier,
    // which the application looks for at its start.
    QDBusConnection::sessionBus().registerService(Identifiers::launcher);

    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    return QCoreApplication::exec();
}
