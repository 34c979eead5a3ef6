#pragma once

#include <QAccessible>

class QWidget;

// Exposes the top-level `window` to assistive technologies as `role`, a frame
// (QAccessible::Window) or a dialog (QAccessible::Dialog), named by its accessible name or
// else its title and described by its accessible description. Qt exposes a plain widget
// window as a filler, which screen readers do not announce as a window.
void exposeAsWindow(QWidget& window, QAccessible::Role role);
