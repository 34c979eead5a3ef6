#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The desktop's message buses, used so that the main thread never waits on them: every
// call queues its work on one background thread ("desktopBus.queue") and returns at once;
// the work runs in the order queued, and answers come back on the main queue. Without a
// session bus (or system bus) the work does nothing and answers as if nobody were there.
class DesktopBus {
  public:
    DesktopBus() = delete;

    // Takes `name` on the session bus, so that others can tell that this program runs.
    // `done` gets whether the name is ours.
    static void claimName(const QString& name, std::function<void(bool)> done = {});

    // Tells whether some program owns `name` on the session bus.
    static void isNameOwned(const QString& name, std::function<void(bool)> answer);

    // Broadcasts on the session bus the signal `member` of `interface` (object path "/")
    // with the one text argument `argument`.
    static void postSignal(const QString& interface, const QString& member,
                           const QString& argument);

    // Delivers every signal `member` of `interface` from the system bus to `slot` of
    // `receiver` (a normalised signature, as SLOT() makes it), on the receiver's thread.
    // `done` gets false when there is no system bus.
    static void observeSystemSignal(const QString& path, const QString& interface,
                                    const QString& member, QObject* receiver, const char* slot,
                                    std::function<void(bool)> done);

    // Runs `done` on the main queue once everything queued before it has been done.
    static void barrier(std::function<void()> done);
};
