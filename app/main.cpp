// Vantorel Tessaly: starts the application's foundation and shows its popover.

#include "Common/Logging/ConsoleLog.h"
#include "Common/Logging/FileLog.h"
#include "Common/Logging/Log.h"
#include "Common/UI/PopoverPresenter.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/Bundle.h"
#include "Platform/StatusItem.h"
#include "Platform/ViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

namespace {

// The popover's content until the main view exists: an empty view of the popover's size.
class EmptyViewController final : public ViewController {
  protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(int(StyleConstants::popoverWidth), int(StyleConstants::popoverHeight));
        return view;
    }
};

void installLogSinks() {
    auto console = std::make_shared<ConsoleLog>(qint32(::getpid()));
    FileLogManager::removeLegacyLogs(FileLogManager::Source::app);
    auto file = std::make_shared<FileLog>(FileLogManager::Source::app);
    Log::setLoggers({console, file});
}

// Saves a picture of the whole screen once the popover is up, then quits.
void screenshotAndQuit(const QString& path) {
    QTimer::singleShot(700, [path] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(path, "PNG");
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel Tessaly"));
    QApplication::setApplicationVersion(Bundle::main().shortVersion());
    QApplication::setQuitOnLastWindowClosed(false);  // the popover closing must not quit

    QCommandLineParser options;
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a PNG of the screen and quit."),
                                        QStringLiteral("file"));
    options.addOption(screenshot);
    options.process(app);

    Bundle::main().registerFonts();
    installLogSinks();

    StatusItem statusItem;
    statusItem.setImage(Bundle::main().image(QStringLiteral("tessaly-off-icon")));
    statusItem.setToolTip(QStringLiteral("Vantorel Tessaly"));
    statusItem.show();

    const auto presenter = PopoverPresenter::create(std::make_shared<Popover>());
    presenter->setContentViewController(std::make_shared<EmptyViewController>());
    QObject::connect(&statusItem, &StatusItem::activated, [&presenter] {
        if (!presenter->popover().isShown())
            presenter->showBelowStatusItem(Popover::Behavior::transient);
    });
    presenter->showBelowStatusItem(Popover::Behavior::transient);

    if (options.isSet(screenshot)) screenshotAndQuit(options.value(screenshot));
    return QApplication::exec();
}
