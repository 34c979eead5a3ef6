// The view models' tests run without any graphical part: a core application only.
#include "Loxo/LoxoIPC.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Before the application object goes: a bridge kept alive by a block still queued
    // would otherwise deliver the daemon's pushes while the process ends.
    LoxoIPC::disposeAll();
    return status;
}
