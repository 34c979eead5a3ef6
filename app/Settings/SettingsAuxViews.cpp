#include "Settings/SettingsAuxViews.h"

#include "Common/UI/AppearanceManager.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/SystemAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>

namespace {

QPalette darkPalette() {
    QPalette palette(QColor(236, 236, 236), QColor(50, 50, 50));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(44, 44, 44));
    palette.setColor(QPalette::Button, QColor(64, 64, 64));
    palette.setColor(QPalette::Mid, QColor(90, 90, 90));
    palette.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    palette.setColor(QPalette::Link, QColor(110, 170, 255));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return palette;
}

}  // namespace

void followAppearance(QWidget& window) {
    const auto apply = [&window] {
        window.setPalette(AppearanceManager::isDarkMode() ? darkPalette()
                                                          : QApplication::palette());
    };
    apply();
    QObject::connect(&SystemAppearance::shared(), &SystemAppearance::changed, &window, apply);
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
    if (onWillAppear) onWillAppear();
}

void SettingsTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onWillDisappear) onWillDisappear();
}
