#include "Platform/SystemAppearance.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Real widgets without a display, the look pinned, and the settings, logs and login
    // items of this run kept in a folder of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(SystemAppearance::kOverrideVariable, "light");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + '/' + variable).toUtf8());
    qputenv("TESSALY_CONFIG", (home.path() + "/Configuration.ini").toUtf8());
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
