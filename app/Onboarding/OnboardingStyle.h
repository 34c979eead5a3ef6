#pragma once

#include <QColor>
#include <QFont>

// Metrics (device-independent pixels), fonts and colours of the onboarding pages. Each font
// and colour is made on first use, once.
namespace OnboardingStyle {

inline constexpr qreal popoverWidth = 332;
inline constexpr qreal popoverHeight = 405;
inline constexpr qreal imageTopInset = 32;
inline constexpr qreal imageTextGap = 12;
inline constexpr qreal imageHeight = 80;
inline constexpr qreal imageWidth = 133;
inline constexpr qreal buttonBarHeight = 64;
inline constexpr qreal smallInset = 8;
inline constexpr qreal buttonInset = 16;

const QFont& titleFont();   // "Gotham-Bold" at the size of "Gotham-Book" 18
const QFont& mediumFont();  // "Gotham-Medium" at the size of "Gotham-Book" 12
const QFont& textFont();    // "Gotham-Book" 12
const QFont& buttonFont();  // "Gotham-Bold" at the size of "Gotham-Book" 12

// The gradient of the Continue and Accept buttons, left to right.
const QColor& gradientStart();
const QColor& gradientEnd();
// The bottom bars' grey: the popover pages' bar grey of the look.
QColor barColor(bool dark);
// The bottom bars' shadow: black at alpha 0.3, blur radius 4.
inline constexpr qreal barShadowBlurRadius = 4;
QColor barShadowColor();

}  // namespace OnboardingStyle
