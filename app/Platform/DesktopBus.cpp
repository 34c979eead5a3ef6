#include "Platform/DesktopBus.h"

#include "Platform/Dispatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>

namespace {

SerialDispatchQueue& busQueue() {
    static SerialDispatchQueue queue("desktopBus.queue");
    return queue;
}

template <class T>
void answerOnMain(std::function<void(T)> answer, T value) {
    if (answer) DispatchQueue::main().async([answer = std::move(answer), value] { answer(value); });
}

}  // namespace

void DesktopBus::claimName(const QString& name, std::function<void(bool)> done) {
    busQueue().async([name, done = std::move(done)] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        answerOnMain(done, bus.isConnected() && bus.registerService(name));
    });
}

void DesktopBus::isNameOwned(const QString& name, std::function<void(bool)> answer) {
    busQueue().async([name, answer = std::move(answer)] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool owned = false;
        if (bus.isConnected() && bus.interface()) {
            const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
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
        signal << argument;
        bus.send(signal);
    });
}

void DesktopBus::observeSystemSignal(const QString& path, const QString& interface,
                                     const QString& member, QObject* receiver, const char* slot,
                                     std::function<void(bool)> done) {
    busQueue().async([path, interface, member, receiver = QPointer<QObject>(receiver), slot,
                      done = std::move(done)] {
        QDBusConnection bus = QDBusConnection::systemBus();
        // No service name: naming one would make the connection look its owner up, and
        // only logind sends this signal anyway.
        const bool connected = bus.isConnected() && receiver &&
                               bus.connect(QString(), path, interface, member, receiver, slot);
        answerOnMain(done, connected);
    });
}

void DesktopBus::barrier(std::function<void()> done) {
    busQueue().async(
        [done = std::move(done)]() mutable { DispatchQueue::main().async(std::move(done)); });
}
