/*
 * Each function reads the dark-mode flag at call time and maps it to a colour, so callers always
 * get the current theme's value and nothing is cached.
 */
#include "Common/UI/ThemeColors.h"

#include "Common/UI/AppearanceManager.h"
#include "Platform/ThemePalette.h"

QColor themeBackgroundGrey() {
    return ThemePalette::grey(ThemePalette::greys(AppearanceManager::isDarkMode()).background);
}

QColor themeBarGrey() {
    return ThemePalette::grey(ThemePalette::greys(AppearanceManager::isDarkMode()).bar);
}

QColor themeLinkColor() {
    return ThemePalette::link(AppearanceManager::isDarkMode());
}

QColor themeSecondaryTextColor() {
    // Dark mode gets the light grey, light mode the darker one.
    return AppearanceManager::isDarkMode() ? QColor(0xCC, 0xCC, 0xCC) : QColor(0x66, 0x66, 0x66);
}
