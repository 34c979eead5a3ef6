/*
 * Runs each session and system bus operation on one serial background queue, so the main thread
 * never waits on the bus, and posts each answer back to the main queue. The bus queue runs blocks
 * one at a time in the order queued. barrier relies on that order: its block comes after
 * everything queued before it. In claimName, the method handler is made on the main thread, and
 * the queued block registers it at "/" before taking the name.
 */
#include "Platform/DesktopBus.h"

#include "Platform/Dispatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>

namespace {

// A function-local static, so the queue and its thread are made on first use. At exit, its
// destructor runs whatever was still queued.
SerialDispatchQueue& busQueue() {
    static SerialDispatchQueue queue("desktopBus.queue");
    return queue;
}

template <class T>
void answerOnMain(std::function<void(T)> answer, T value) {
    // An empty callback, such as claimName's default `done`, posts nothing. The value is captured
    // by copy, so it outlives the bus block that produced it.
    if (answer) DispatchQueue::main().async([answer = std::move(answer), value] { answer(value); });
}

}  // namespace

namespace {

// Answers one method at "/" by running an action on the main queue.
class MethodAction final : public QDBusVirtualObject {
  public:
    MethodAction(QString interface, QString member, std::function<void()> action, QObject* parent)
        : QDBusVirtualObject(parent),
          interface_(std::move(interface)),
          member_(std::move(member)),
          action_(std::move(action)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves signals and other methods to the connection's own handling.
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() != interface_ || message.member() != member_)
            return false;
        // The action is only posted, and the reply below goes out at once. A caller's callMethod
        // therefore reports success once the action is queued, before it has run.
        DispatchQueue::main().async(action_);
        connection.send(message.createReply());
        return true;
    }

  private:
    const QString interface_;
    const QString member_;
    const std::function<void()> action_;
};

}  // namespace

void DesktopBus::claimName(const QString& name, const QString& interface, const QString& member,
                           std::function<void()> action, std::function<void(NameClaim)> done) {
    // The bus hands calls to an object in the thread it belongs to: the main thread, whose
    // event loop runs (the bus queue's thread has none). The application owns it.
    QPointer<MethodAction> handler =
        new MethodAction(interface, member, std::move(action), QCoreApplication::instance());
    // The handler is held through a QPointer. If the object is deleted before this block runs,
    // registration is skipped but the name is still claimed.
    busQueue().async([name, handler, done = std::move(done)] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return answerOnMain(done, NameClaim::noBus);
        // Registered before the name, so any program that sees the name owned can already call the
        // method.
        if (handler) bus.registerVirtualObject(QStringLiteral("/"), handler);
        answerOnMain(done, bus.registerService(name) ? NameClaim::ours : NameClaim::taken);
    });
}

void DesktopBus::callMethod(const QString& name, const QString& interface, const QString& member,
                            int timeoutMs, std::function<void(bool)> answered) {
    busQueue().async([name, interface, member, timeoutMs, answered = std::move(answered)] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool ok = false;
        if (bus.isConnected()) {
            const QDBusMessage call =
                QDBusMessage::createMethodCall(name, QStringLiteral("/"), interface, member);
            // Blocking here holds only the bus thread. An error reply or a timeout gives a
            // non-reply message, so `ok` stays false.
            ok = bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
        }
        answerOnMain(answered, ok);
    });
}

void DesktopBus::isNameOwned(const QString& name, std::function<void(bool)> answer) {
    busQueue().async([name, answer = std::move(answer)] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool owned = false;
        if (bus.isConnected() && bus.interface()) {
            const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
            // A failed query, such as a bus error, counts as not owned.
            owned = reply.isValid() && reply.value();
        }
        answerOnMain(answer, owned);
    });
}

void DesktopBus::postSignal(const QString& interface, const QString& member,
                            const QString& argument) {
    busQueue().async([interface, member, argument] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), interface, member);
        // Appended as one string argument. The signal has no destination, so any listener on the
        // session bus may receive it.
        signal << argument;
        bus.send(signal);
    });
}

void DesktopBus::observeSystemSignal(const QString& sender, const QString& path,
                                     const QString& interface, const QString& member,
                                     QObject* receiver, const char* slot,
                                     std::function<void(bool)> done) {
    // A receiver destroyed before this block runs makes the pointer null, and `connected` is then
    // false. `slot` is copied only as a pointer, so its text must outlive the queued block.
    busQueue().async([sender, path, interface, member, receiver = QPointer<QObject>(receiver), slot,
                      done = std::move(done)] {
        QDBusConnection bus = QDBusConnection::systemBus();
        // Any user may broadcast on the system bus: with the sender's name the connection
        // follows that name's owner and drops the same signal from anyone else.
        const bool connected = bus.isConnected() && receiver &&
                               bus.connect(sender, path, interface, member, receiver, slot);
        answerOnMain(done, connected);
    });
}

void DesktopBus::barrier(std::function<void()> done) {
    // `mutable` lets the block move `done` into the main queue's post instead of copying it.
    busQueue().async(
        [done = std::move(done)]() mutable { DispatchQueue::main().async(std::move(done)); });
}
