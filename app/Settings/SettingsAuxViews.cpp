#include "Settings/SettingsAuxViews.h"

#include "Common/UI/AppearanceManager.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/ThemePalette.h"

#include <QApplication>
#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>

void closeOnEscapeAndCloseKeys(QWidget& window) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys.prepend(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence& key : std::as_const(keys)) {
        auto* shortcut = new QShortcut(key, &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
    }
}

void followAppearance(QWidget& window) {
    const auto apply = [&window] {
        window.setPalette(AppearanceManager::isDarkMode() ? ThemePalette::darkWindow()
                                                          : QApplication::palette());
    };
    apply();
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::themeDidChange, &window,
                     apply);
}

QVBoxLayout* SettingsTabView::makeMainStack(bool leadingMargin) {
    auto* stack = new QVBoxLayout(this);
    const int margin = int(StyleConstants::margin);
    stack->setContentsMargins(leadingMargin ? margin : 0, margin, margin, margin);
    stack->setSpacing(int(StyleConstants::stackSpacing));
    return stack;
}

void SettingsTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit willAppear();
}

void SettingsTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit willDisappear();
}
