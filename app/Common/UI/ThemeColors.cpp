#include "Common/UI/ThemeColors.h"

#include "Common/UI/AppearanceManager.h"

namespace {

QColor grey(float dark, float light) {
    const float component = AppearanceManager::isDarkMode() ? dark : light;
    return QColor::fromRgbF(component, component, component);
}

}  // namespace

QColor themeBackgroundGrey() {
    return grey(56.0f / 255, 236.0f / 255);
}

QColor themeBarGrey() {
    return grey(48.0f / 255, 229.0f / 255);
}

QColor themeLinkColor() {
    return AppearanceManager::isDarkMode() ? QColor(110, 170, 255) : QColor(0, 90, 200);
}
