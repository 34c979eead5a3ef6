/*
 * Makes the onboarding fonts and colours. The font and gradient accessors each keep a
 * function-local static that is built on the first call and returned by later calls. barColor()
 * and barShadowColor() build a new value on every call, so the bar follows whichever look is
 * current.
 */
#include "Onboarding/OnboardingStyle.h"

#include "Common/UI/StyleColors.h"
#include "Platform/Fonts.h"
#include "Platform/ThemePalette.h"

namespace {

// The named face at the size the book face has at `size`.
QFont faceAtBookSize(const QString& face, qreal size) {
    // The other faces take the pixel size the book face gets at `size`, so every face lines up.
    // For example, titleFont() asks for the book face at 18 and builds the bold face at that
    // font's pixelSize().
    const QFont book = fontNamed(QStringLiteral("Gotham-Book"), size);
    return fontNamed(face, book.pixelSize());
}

}  // namespace

namespace OnboardingStyle {

const QFont& titleFont() {
    static const QFont font = faceAtBookSize(QStringLiteral("Gotham-Bold"), 18);
    return font;
}

const QFont& mediumFont() {
    static const QFont font = faceAtBookSize(QStringLiteral("Gotham-Medium"), 12);
    return font;
}

const QFont& textFont() {
    static const QFont font = fontNamed(QStringLiteral("Gotham-Book"), 12);
    return font;
}

const QFont& buttonFont() {
    static const QFont font = faceAtBookSize(QStringLiteral("Gotham-Bold"), 12);
    return font;
}

const QColor& gradientStart() {
    static const QColor color = QColor::fromRgbF(243.0f / 255, 104.0f / 255, 43.0f / 255);
    return color;
}

const QColor& gradientEnd() {
    return StyleColors::pink();
}

QColor barColor(bool dark) {
    // The grey is chosen from the dark or light set of greys by their bar role.
    return ThemePalette::grey(ThemePalette::greys(dark).bar);
}

QColor barShadowColor() {
    return QColor::fromRgbF(0, 0, 0, 0.3f);
}

}  // namespace OnboardingStyle
