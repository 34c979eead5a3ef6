// The view models' tests run without any graphical part: a core application only.
#include "Loxo/LoxoIPC.h"
#include "PrivateFolders.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // As in the widget tests: the settings, logs and configuration of this run are kept in
    // a folder of its own, so that nothing of the machine's user leaks in.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    usePrivateFolders(home.path());
    qputenv("TESSALY_CONFIG", (home.path() + "/Configuration.ini").toUtf8());
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Before the application object goes: a bridge kept alive by a block still queued
    // would otherwise deliver the daemon's pushes while the process ends.
    LoxoIPC::disposeAll();
    return status;
}
