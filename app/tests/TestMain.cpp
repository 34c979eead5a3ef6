#include "Platform/SystemAppearance.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Real widgets, no display; the look pinned so that no desktop setting leaks in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(SystemAppearance::kOverrideVariable, "light");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
