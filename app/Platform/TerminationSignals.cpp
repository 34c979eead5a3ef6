#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the main thread; both ends stay open for the life of the
// process.
int gWakeFds[2] = {-1, -1};
pid_t gInstalledBy = 0;

void wakeMainThread(int signal) {
    // A child between fork() and exec() has our handler still: it ends as it would have.
    if (::getpid() != gInstalledBy) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(gWakeFds[1], &byte, 1);  // full: one waits
    errno = savedErrno;
}

}  // namespace

void quitOnTerminationSignals() {
    if (gWakeFds[0] >= 0 || ::pipe2(gWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gInstalledBy = ::getpid();
    auto* notifier =
        new QSocketNotifier(gWakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(gWakeFds[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = wakeMainThread;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
