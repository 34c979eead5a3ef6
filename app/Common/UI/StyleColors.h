#pragma once

#include <QColor>

// Colours shared by the screens (sRGB, opaque).
namespace StyleColors {

const QColor& gray();  // secondary texts
const QColor& blue();  // status title and switch in the resolver modes
const QColor& red();   // the same in the tunnel modes
const QColor& pink();  // the onboarding's gradient buttons

}  // namespace StyleColors
