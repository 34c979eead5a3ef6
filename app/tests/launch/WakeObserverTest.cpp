#include "Platform/DesktopBus.h"
#include "Platform/WakeObserver.h"

#include "DevelopmentDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Counts a signal that logind sends after the wakes: once it is in, every signal sent
// before it on the bus has been handled too.
class Sentinel : public QObject {
    Q_OBJECT

  public:
    int received = 0;

  public slots:
    void receive(bool) { ++received; }
};

QDBusMessage logindSignal(const QString& member, bool value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), member);
    signal << value;
    return signal;
}

// The test's private session bus stands in for the system bus; this program holds only this
// test, so the variable is set before anything connects to the system bus.
class WakeObserverTest : public testing::Test {
  protected:
    void SetUp() override {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_FALSE(address.isEmpty()) << "run under dbus-run-session";
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    }

    void start(QObject* receiver, const char* slot, const QString& member) {
        std::optional<bool> subscribed;
        DesktopBus::observeSystemSignal(WakeObserver::kLogindName,
                                        QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), member,
                                        receiver, slot, [&](bool ok) { subscribed = ok; });
        ASSERT_TRUE(processEventsUntil([&] { return subscribed.has_value(); }))
            << "no answer to the subscription to " << member.toStdString();
        ASSERT_TRUE(*subscribed) << "no system bus";
    }
};

TEST_F(WakeObserverTest, OnlyLogindsWakeReachesTheApplication) {
    QDBusConnection logind =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
    QDBusConnection forger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
    ASSERT_TRUE(logind.registerService(WakeObserver::kLogindName));

    WakeObserver observer;
    int wakes = 0;
    QObject::connect(&observer, &WakeObserver::didWake, [&] { ++wakes; });
    std::optional<bool> observing;
    observer.start([&](bool ok) { observing = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return observing.has_value(); }))
        << "start() never answered";
    ASSERT_TRUE(*observing);
    Sentinel sentinel;
    start(&sentinel, SLOT(receive(bool)), QStringLiteral("PrepareForShutdown"));

    // Another user's forged wakes, routed by the bus (its answer to a call comes after
    // them) before logind says anything.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(forger.send(logindSignal(QStringLiteral("PrepareForSleep"), false)));
    ASSERT_TRUE(forger.interface()->isServiceRegistered(WakeObserver::kLogindName).value());
    ASSERT_TRUE(logind.send(logindSignal(QStringLiteral("PrepareForSleep"), true)));
    ASSERT_TRUE(logind.send(logindSignal(QStringLiteral("PrepareForSleep"), false)));
    ASSERT_TRUE(logind.send(logindSignal(QStringLiteral("PrepareForShutdown"), false)));

    ASSERT_TRUE(processEventsUntil([&] { return sentinel.received == 1; }))
        << "logind's signals never arrived";
    EXPECT_EQ(wakes, 1) << "only logind's own wake counts";

    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

}  // namespace

#include "WakeObserverTest.moc"
