/*
 * Keeps at most one About window: the first request builds it, and later requests bring the same
 * one forward. A guarded pointer holds it and becomes null once the window, deleted when closed,
 * is destroyed, so the next request builds a fresh window.
 */
#include "About/AboutManager.h"

#include "About/AboutView.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Platform/WindowAccessibility.h"
#include "Settings/SettingsAuxViews.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Closing the window destroys it with its view.
QPointer<QWidget> aboutWindowController;

QWidget* makeWindow() {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("aboutWindow"));
    // Deleted when closed, which clears the guarded pointer and lets aboutWindow report null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(localizedString(QStringLiteral("about-title")));
    window->setAccessibleName(window->windowTitle());
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint);
    exposeAsWindow(*window, QAccessible::Window);
    followAppearance(*window);
    closeOnEscapeAndCloseKeys(*window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AboutView(window));
    window->setFixedSize(AboutStyle::windowWidth, AboutStyle::windowHeight);
    return window;
}

}  // namespace

void AboutManager::showAboutWindow() {
    // Null both before the first request and after a closed window was destroyed.
    if (!aboutWindowController) aboutWindowController = makeWindow();
    aboutWindowController->show();
    aboutWindowController->raise();
    aboutWindowController->activateWindow();
}

QWidget* AboutManager::aboutWindow() {
    return aboutWindowController;
}
