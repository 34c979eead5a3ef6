// Renders one of the application's windows against the running daemon and saves it as a
// PNG: a settings tab or the About window. Used by scripts/screenshot-windows.sh.
// Usage: tessaly-window-shot general|account|feedback|about <output.png>

#include "About/AboutManager.h"
#include "BuildInfo.h"
#include "Common/UI/Localization.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Bundle.h"
#include "Platform/Fonts.h"
#include "Settings/SettingsManager.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(build_info::kOrganizationName));
    QApplication::setApplicationName(Bundle::main().displayName());
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    const std::map<QString, SettingsTab> tabs{{"general", SettingsTab::general},
                                              {"account", SettingsTab::account},
                                              {"feedback", SettingsTab::feedback}};
    const QString window = arguments.value(1);
    if (arguments.size() != 3 || (window != "about" && !tabs.contains(window))) {
        std::fprintf(stderr,
                     "usage: tessaly-window-shot general|account|feedback|about <out.png>\n");
        return 2;
    }
    registerBundleFonts(Bundle::main());
    if (!LoxoIPC::shared()->setup()) std::fprintf(stderr, "The daemon was not reached.\n");

    if (window == "about")
        AboutManager::showAboutWindow();
    else
        SettingsManager::openSettings(tabs.at(window), LoxoIPC::shared());
    // Time for the daemon's answers and the tab's diagnostics to arrive.
    QTimer::singleShot(2500, [&] {
        QWidget* shown =
            window == "about" ? AboutManager::aboutWindow() : SettingsManager::settingsWindow();
        const bool saved = shown && shown->grab().save(arguments[2], "PNG");
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
