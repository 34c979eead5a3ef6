#pragma once

#include <QFont>

// Metrics (device-independent pixels) and fonts shared by the screens. Each font is made on
// first use, once, and never changes.
namespace StyleConstants {

inline constexpr qreal lineSpacing = 8;
inline constexpr qreal margin = 16;
inline constexpr qreal tabSideInset = 24;
inline constexpr qreal tabTopInset = 24;
inline constexpr qreal tabBottomInset = 32;
inline constexpr qreal smallSpacing = 8;
inline constexpr qreal stackSpacing = 16;
inline constexpr qreal settingsWindowWidth = 670;
inline constexpr qreal settingsWindowHeight = 460;
inline constexpr qreal popoverWidth = 275;
inline constexpr qreal popoverHeight = 315;

const QFont& buttonFont();     // system, 13
const QFont& titleFont();      // system, 14, semibold
const QFont& textFont();       // system, 14
const QFont& smallFont();      // system, 12
const QFont& headerFont();     // system, 13
const QFont& brandFont();      // "Gotham-Book", 12
const QFont& brandBoldFont();  // "Gotham-Bold" at the size of brandFont's face

}  // namespace StyleConstants
