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

    enum class NameClaim {
        ours,   // the name is ours now
        taken,  // another program owns it
        noBus,  // there is no session bus
    };

    // Takes `name` on the session bus, so that others can tell that this program runs.
    // Before that, calls of the method `member` of `interface` at object path "/" start
    // running `action` on the main queue (so whoever finds the name owned may call it).
    // `done` gets how the claim went. Main thread only.
    static void claimName(const QString& name, const QString& interface, const QString& member,
                          std::function<void()> action, std::function<void(NameClaim)> done = {});

    // Calls the method `member` (no arguments) of `interface` at object path "/" of the
    // program that owns `name` on the session bus, waiting at most `timeoutMs` for its
    // answer; `answered` gets whether it answered without an error.
    static void callMethod(const QString& name, const QString& interface, const QString& member,
                           int timeoutMs, std::function<void(bool)> answered);

    // Tells whether some program owns `name` on the session bus.
    static void isNameOwned(const QString& name, std::function<void(bool)> answer);

    // Broadcasts on the session bus the signal `member` of `interface` (object path "/")
    // with the one text argument `argument`.
    static void postSignal(const QString& interface, const QString& member,
                           const QString& argument);

    // Delivers every signal `member` of `interface` that the owner of the bus name `sender`
    // sends on the system bus to `slot` of `receiver` (a normalised signature, as SLOT()
    // makes it), on the receiver's thread; the same signal from anyone else is dropped.
    // `done` gets false when there is no system bus.
    static void observeSystemSignal(const QString& sender, const QString& path,
                                    const QString& interface, const QString& member,
                                    QObject* receiver, const char* slot,
                                    std::function<void(bool)> done);

    // Runs `done` on the main queue once everything queued before it has been done.
    static void barrier(std::function<void()> done);
};
