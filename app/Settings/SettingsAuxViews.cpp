/*
 * closeOnEscapeAndCloseKeys attaches shortcuts owned by the window, so they go with it.
 * SettingsTabView builds its tab's layout and turns show and hide events into its two signals.
 */
#include "Settings/SettingsAuxViews.h"

#include "Common/UI/StyleConstants.h"

#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>

void closeOnEscapeAndCloseKeys(QWidget& window, std::function<bool()> escapeMayClose) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(escape, &QShortcut::activated, &window,
                     [&window, escapeMayClose = std::move(escapeMayClose)] {
                         // Without a predicate, Escape always closes.
                         if (!escapeMayClose || escapeMayClose()) window.close();
                     });
    // Each binding the platform lists for Close gets its own shortcut, which always closes.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
        auto* shortcut = new QShortcut(key, &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
    }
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
    // Emitted after the base handler, each time the widget is shown.
    emit willAppear();
}

void SettingsTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit willDisappear();
}
