// The main of the tests that need a real X server: a private Xvfb, started with the
// program and ended with it, on a display number that the server picks itself. Without
// Xvfb every test is reported as skipped.

#include "Loxo/LoxoIPC.h"
#include "Platform/SystemAppearance.h"
#include "PrivateFolders.h"
#include "qt-test-support/EndWithTheTest.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// Reported by every test when no X server could be started.
QString gNoDisplay;

// Starts Xvfb on a free display; returns the display name, or "" with `why` set.
QString startXvfb(QProcess& server, QString& why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        why = QStringLiteral("Xvfb is not installed");
        return {};
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        why = QStringLiteral("no pipe");
        return {};
    }
    const int writeEnd = pipeFds[1];
    endWithTheTest(server, [pipeFds] { ::close(pipeFds[0]); });
    server.setProgram(program);
    server.setArguments({QStringLiteral("-displayfd"), QString::number(writeEnd),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    ::close(writeEnd);
    QByteArray number;
    char c = 0;
    // Xvfb writes the display number and a line feed once it accepts clients; a server
    // that fails closes the pipe.
    while (server.waitForStarted(10'000) && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    if (number.isEmpty()) {
        why = QStringLiteral("Xvfb did not start");
        return {};
    }
    return QStringLiteral(":") + QString::fromLatin1(number);
}

}  // namespace

bool xServerRuns() {
    return gNoDisplay.isEmpty();
}

QString whyNoXServer() {
    return gNoDisplay;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv(SystemAppearance::kOverrideVariable, "light");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    usePrivateFolders(home.path());
    qputenv("TESSALY_CONFIG", (home.path() + "/Configuration.ini").toUtf8());

    QProcess server;
    // Listing the tests needs no server.
    const QString display = GTEST_FLAG_GET(list_tests) ? QString() : startXvfb(server, gNoDisplay);
    std::unique_ptr<QApplication> app;
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display.toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // The tests skip; the application object is still needed by gtest's listeners.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app = std::make_unique<QApplication>(argc, argv);
    const int status = RUN_ALL_TESTS();
    LoxoIPC::disposeAll();
    app.reset();
    server.terminate();
    server.waitForFinished(10'000);
    return status;
}
