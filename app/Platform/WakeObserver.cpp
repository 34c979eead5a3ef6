/*
 * start() subscribes prepareForSleep to logind's PrepareForSleep signal; logind sends true before
 * sleep and false on resume, and only false emits didWake.
 */
#include "Platform/WakeObserver.h"

#include "Platform/DesktopBus.h"

void WakeObserver::start(std::function<void(bool)> done) {
    DesktopBus::observeSystemSignal(kLogindName, QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                    QStringLiteral("PrepareForSleep"), this,
                                    SLOT(prepareForSleep(bool)), std::move(done));
}

void WakeObserver::prepareForSleep(bool sleeping) {
    if (!sleeping) emit didWake();
}
