#include "Settings/SettingsAuxViews.h"

void SettingsTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (onWillAppear) onWillAppear();
}

void SettingsTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onWillDisappear) onWillDisappear();
}
