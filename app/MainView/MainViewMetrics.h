#pragma once

#include <QtGlobal>

// The popover main view's metrics, in device-independent pixels.
namespace MainViewMetrics {

inline constexpr qreal inset = 12;
inline constexpr qreal topBarHeight = 48;
inline constexpr qreal iconSize = 24;
inline constexpr qreal switchHeight = 48;
inline constexpr qreal logoHeight = 32;
inline constexpr qreal iconTopOffset = 1;
inline constexpr qreal iconSpacing = 8;

}  // namespace MainViewMetrics
