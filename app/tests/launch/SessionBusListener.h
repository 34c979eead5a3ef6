#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// A second connection to the test's private session bus, to watch the signals of one
// interface in the order they arrive ("member argument") and to own names as a stand-in
// for other programs.
class SessionBusListener : public QObject {
    Q_OBJECT

  public:
    explicit SessionBusListener(const QString& interface)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("listener"))) {
        for (const QString& member : {QStringLiteral("killLauncher"), QStringLiteral("sentinel")})
            bus_.connect(QString(), QString(), interface, member, this,
                         SLOT(received(QDBusMessage)));
    }
    ~SessionBusListener() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    }

    bool isConnected() const { return bus_.isConnected(); }
    bool ownName(const QString& name) { return bus_.registerService(name); }
    bool isNameOwned(const QString& name) const {
        return bus_.interface()->isServiceRegistered(name).value();
    }

    QStringList signals_;

  private slots:
    void received(const QDBusMessage& message) {
        signals_ << message.member() + ' ' + message.arguments().value(0).toString();
    }

  private:
    QDBusConnection bus_;
};
