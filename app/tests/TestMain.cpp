#include "Loxo/LoxoIPC.h"
#include "Platform/ButtonAccessibility.h"
#include "Platform/Configuration.h"
#include "Platform/SystemAppearance.h"
#include "PrivateFolders.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// No event loop runs between two cases, so what one case left to be deleted later (an
// alert whose owner went, say) would still be there, and on screen, in the next: it goes
// at the end of its case.
class DeferredDeletesAtTheEndOfEachCase final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Real widgets without a display, the look pinned, and the settings, logs and login
    // items of this run kept in a folder of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(SystemAppearance::kOverrideVariable, "light");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    usePrivateFolders(home.path());
    // The service's own hosts are never reached from a test: the trace page is a port on
    // loopback that refuses, and the DNS check's tool answers nothing. Tests that need them
    // name their own servers and tools.
    const QString configuration = home.path() + "/Configuration.ini";
    {
        QSettings file(configuration, QSettings::IniFormat);
        file.setValue(ConfigurationKeys::traceHost.name, "127.0.0.1:9");
        file.setValue(ConfigurationKeys::resolverCheckZone.name, "resolver.invalid");
        file.setValue(ConfigurationKeys::digTool.name, "/bin/true");
    }
    qputenv("TESSALY_CONFIG", configuration.toUtf8());
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    installClickingButtonAccessibility();
    testing::UnitTest::GetInstance()->listeners().Append(new DeferredDeletesAtTheEndOfEachCase);
    const int status = RUN_ALL_TESTS();
    // Before the application object goes: a bridge kept alive by a block still queued
    // would otherwise deliver the daemon's pushes while the process ends.
    LoxoIPC::disposeAll();
    return status;
}
