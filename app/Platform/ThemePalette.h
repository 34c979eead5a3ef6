#pragma once

#include <QColor>
#include <QPalette>

// The greys and link colours of the light and dark looks, in one table, and the palettes
// built from them: the popovers' flat background and bar greys, the links on them, and the
// dark palettes of the popovers and of the application's other windows.
namespace ThemePalette {

// One grey per role and look, as the value of each of red, green and blue.
struct Greys {
    int background;  // the popover's background, its frame and arrow
    int bar;         // the bars at the top or bottom of a popover page
};
inline constexpr Greys kLight{236, 229};
inline constexpr Greys kDark{56, 48};

// Links: a blue for each look that reads on its grey (contrast above 4.5:1).
inline QColor link(bool dark) {
    return dark ? QColor(110, 170, 255) : QColor(0, 90, 200);
}

inline constexpr const Greys& greys(bool dark) {
    return dark ? kDark : kLight;
}
inline QColor grey(int value) {
    return QColor(value, value, value);
}

// The popover's palette of the light or dark look, for its content to inherit.
QPalette popover(bool dark);
// The dark palette of the settings and About windows; the light look keeps the
// application palette.
QPalette darkWindow();

}  // namespace ThemePalette
