// The launcher program end to end on the private session bus that the test runs in: it is
// copied into an install-like tree (with a blank in its path) beside a stand-in
// application that records that it was started.

#include "Identifiers.h"
#include "qt-test-support/EndWithTheTest.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <functional>
#include <memory>

namespace {

constexpr int kGenerousMs = 30'000;

// A process of the session that owns a bus name for as long as it lives.
class NameOwner {
  public:
    explicit NameOwner(const QString& name)
        : connectionName_(QStringLiteral("owner-") + name),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
        owned_ = bus_.registerService(name);
    }
    ~NameOwner() { QDBusConnection::disconnectFromBus(connectionName_); }
    bool owned() const { return owned_; }

  private:
    QString connectionName_;
    QDBusConnection bus_;
    bool owned_ = false;
};

void postKillLauncher(const QString& object) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/"), Identifiers::killLauncherInterface, Identifiers::killLauncher);
    signal << object;
    ASSERT_TRUE(QDBusConnection::sessionBus().send(signal));
}

class KestrumTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(root_.isValid());
        prefix_ = root_.filePath(QStringLiteral("prefix with blank"));
        launcherPath_ = prefix_ + QStringLiteral("/libexec/vantorel-tessaly/kestrum");
        applicationPath_ = prefix_ + QStringLiteral("/bin/vantorel-tessaly");
        ASSERT_TRUE(QDir().mkpath(prefix_ + QStringLiteral("/libexec/vantorel-tessaly")));
        ASSERT_TRUE(QDir().mkpath(prefix_ + QStringLiteral("/bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_PROGRAM), launcherPath_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_STAND_IN_APPLICATION), applicationPath_));
        recordPath_ = root_.filePath(QStringLiteral("started"));
    }

    void TearDown() override {
        if (launcher_ && launcher_->state() != QProcess::NotRunning) {
            launcher_->kill();
            launcher_->waitForFinished(kGenerousMs);
        }
    }

    void startLauncher(bool closeStandardStreams = false) {
        launcher_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRUM_TEST_RECORD"), recordPath_);
        launcher_->setProcessEnvironment(environment);
        endWithTheTest(*launcher_, [closeStandardStreams] {
            if (!closeStandardStreams) return;
            ::close(0);
            ::close(1);
            ::close(2);
        });
        launcher_->start(launcherPath_, {});
        ASSERT_TRUE(launcher_->waitForStarted(kGenerousMs));
    }

    bool launcherEnds() {
        return launcher_->waitForFinished(kGenerousMs) &&
               launcher_->exitStatus() == QProcess::NormalExit && launcher_->exitCode() == 0;
    }

    // What the stand-in application wrote once started: its path, then its descriptors.
    QStringList waitForApplicationStart() {
        if (!processEventsUntil([this] { return QFile::exists(recordPath_); },
                                std::chrono::milliseconds(kGenerousMs)))
            return {};
        QFile record(recordPath_);
        if (!record.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Returns once the launcher has answered on the bus. Its answer leaves after everything
    // it sent before (its signal subscription among them), so the bus has seen those, and
    // every signal posted before this call has reached the launcher.
    void syncWithLauncher() {
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            Identifiers::launcher, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping"));
        const QDBusMessage answer =
            QDBusConnection::sessionBus().call(ping, QDBus::Block, kGenerousMs);
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    }

    QTemporaryDir root_;
    QString prefix_, launcherPath_, applicationPath_, recordPath_;
    std::unique_ptr<QProcess> launcher_;
};

TEST_F(KestrumTest, ApplicationAlreadyRunningEndsTheLauncherAtOnceAndStartsNothing) {
    NameOwner application(Identifiers::mainBundle);
    ASSERT_TRUE(application.owned());

    startLauncher();
    EXPECT_TRUE(launcherEnds());
    EXPECT_FALSE(QFile::exists(recordPath_));
}

// A launcher whose application cannot be started would wait for ever, holding its bus
// name: it says why and ends with a failure status. Too near the root for the install
// layout there is no application to look for; in the install layout the application may be
// missing, not executable or a folder.
TEST_F(KestrumTest, ALauncherThatCannotStartTheApplicationSaysWhyAndFails) {
    QTemporaryDir shallow(QStringLiteral("/tmp/kestrum-XXXXXX"));
    ASSERT_TRUE(shallow.isValid());
    const struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"too near the root",
         [&] {
             launcherPath_ = shallow.filePath(QStringLiteral("kestrum"));
             ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_PROGRAM), launcherPath_));
         }},
        {"no application", [&] { ASSERT_TRUE(QFile::remove(applicationPath_)); }},
        {"not executable",
         [&] {
             ASSERT_TRUE(
                 QFile::setPermissions(applicationPath_, QFile::ReadOwner | QFile::WriteOwner));
         }},
        {"a folder",
         [&] {
             ASSERT_TRUE(QFile::remove(applicationPath_));
             ASSERT_TRUE(QDir().mkpath(applicationPath_));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh install-like tree for each case.
        ASSERT_TRUE(QDir(prefix_).removeRecursively());
        SetUp();
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        ASSERT_NO_FATAL_FAILURE(startLauncher());
        ASSERT_TRUE(launcher_->waitForFinished(kGenerousMs)) << "the launcher keeps waiting";
        EXPECT_EQ(launcher_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launcher_->exitCode(), 1);
        EXPECT_TRUE(launcher_->readAllStandardError().startsWith("kestrum: "));
        EXPECT_FALSE(QFile::exists(recordPath_)) << "an application was started";
        // The bus lets the name go once it has seen the connection close.
        EXPECT_TRUE(processEventsUntil(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    Identifiers::launcher);
            },
            std::chrono::milliseconds(kGenerousMs)))
            << "the launcher's name is still held";
    }
}

TEST_F(KestrumTest, StartsTheApplicationAndEndsOnlyOnKillLauncherWithItsIdentifier) {
    startLauncher();
    const QStringList started = waitForApplicationStart();
    ASSERT_FALSE(started.isEmpty());
    EXPECT_EQ(started.front().toStdString(), applicationPath_.toStdString());

    // The launcher itself owns a name that begins with the application's identifier.
    ASSERT_NO_FATAL_FAILURE(syncWithLauncher());
    for (const QString& other :
         {Identifiers::launcher, Identifiers::mainBundle + QStringLiteral("x"),
          QStringLiteral("com.vantorel"), QString()})
        postKillLauncher(other);
    ASSERT_NO_FATAL_FAILURE(syncWithLauncher());
    // Signals that do not concern it were delivered; it must still be waiting. A short look
    // suffices: a correct launcher never ends here, however long one waits.
    EXPECT_FALSE(launcher_->waitForFinished(300));

    postKillLauncher(Identifiers::mainBundle);
    EXPECT_TRUE(launcherEnds());
}

TEST_F(KestrumTest, NameThatOnlyBeginsWithTheIdentifierIsNotTheApplication) {
    for (const QString& name : {Identifiers::mainBundle + QStringLiteral(".helper"),
                                Identifiers::mainBundle + QStringLiteral("2")}) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(recordPath_);
        NameOwner lookalike(name);
        ASSERT_TRUE(lookalike.owned());

        startLauncher();
        EXPECT_FALSE(waitForApplicationStart().isEmpty());
        ASSERT_NO_FATAL_FAILURE(syncWithLauncher());
        postKillLauncher(Identifiers::mainBundle);
        EXPECT_TRUE(launcherEnds());
    }
}

TEST_F(KestrumTest, ClosedStandardStreamsAreOpenOnDevNullForTheLauncherAndTheApplication) {
    startLauncher(/*closeStandardStreams=*/true);
    const QStringList started = waitForApplicationStart();
    ASSERT_EQ(started.size(), 4);
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(started[1 + fd].toStdString(), "/dev/null") << fd;

    ASSERT_NO_FATAL_FAILURE(syncWithLauncher());
    postKillLauncher(Identifiers::mainBundle);
    EXPECT_TRUE(launcherEnds());
}

}  // namespace
