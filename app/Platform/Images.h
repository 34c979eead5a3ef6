#pragma once

#include "Platform/Bundle.h"

#include <QColor>
#include <QIcon>
#include <QSize>

// Images of the bundle, and template images: pictures used only for their shape, painted
// in the colour of their surroundings (the text colour of the panel or the control).

// The bundle's image of that name, or a null icon when it has none.
QIcon imageNamed(const QString& name, const Bundle& bundle = Bundle::main());

// The image's shape at `size`, filled with `color` (its alpha kept), for 1x and 2x screens.
// A null image stays null.
QIcon templateImage(const QIcon& image, const QColor& color, QSize size);
