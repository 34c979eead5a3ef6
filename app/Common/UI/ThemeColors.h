#pragma once

#include <QColor>

// The flat greys of the popovers and the colours on them (Platform/ThemePalette.h), for the
// current theme (read anew on every call).

// The popover's background.
QColor themeBackgroundGrey();
// The bars at the top or bottom of a popover page.
QColor themeBarGrey();

// Links on a popover: a blue for each look that reads on its grey (contrast above 4.5:1).
QColor themeLinkColor();

// Secondary texts (versions, notes, details): the style's grey does not reach 4.5:1 on
// either look's window, so each look has a grey of its own that does.
QColor themeSecondaryTextColor();
