/*
 * Each colour is built once, on first call, into a function-local static. The same object is
 * returned by reference afterwards, so callers may keep the reference.
 */
#include "Common/UI/StyleColors.h"

namespace StyleColors {

const QColor& gray() {
    static const QColor color = QColor::fromRgbF(0.52f, 0.52f, 0.52f);
    return color;
}

const QColor& blue() {
    // Given as 8-bit channel values divided by 255.
    static const QColor color = QColor::fromRgbF(41.0f / 255, 121.0f / 255, 158.0f / 255);
    return color;
}

const QColor& red() {
    static const QColor color = QColor::fromRgbF(230.0f / 255, 61.0f / 255, 52.0f / 255);
    return color;
}

const QColor& pink() {
    static const QColor color = QColor::fromRgbF(0.9356236f, 0.08747622f, 0.5452967f);
    return color;
}

}  // namespace StyleColors
