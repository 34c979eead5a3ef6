#pragma once

#include <QColor>

// The flat greys of the popovers (Platform/ThemePalette.h), for the current theme (read
// anew on every call).

// The popover's background.
QColor themeBackgroundGrey();
// The bars at the top or bottom of a popover page.
QColor themeBarGrey();
