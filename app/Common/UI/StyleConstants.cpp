/*
 * Each accessor builds its font on first call into a function-local static and returns that same
 * object afterwards. System faces come from systemFont by size and weight, brand faces from
 * fontNamed by family name.
 */
#include "Common/UI/StyleConstants.h"

#include "Platform/Fonts.h"

namespace StyleConstants {

const QFont& buttonFont() {
    static const QFont font = systemFont(13);
    return font;
}

const QFont& titleFont() {
    static const QFont font = systemFont(14, QFont::DemiBold);
    return font;
}

const QFont& textFont() {
    static const QFont font = systemFont(14);
    return font;
}

const QFont& smallFont() {
    static const QFont font = systemFont(12);
    return font;
}

const QFont& headerFont() {
    // A separate object from buttonFont, though built with the same size 13, so either can change
    // alone.
    static const QFont font = systemFont(13);
    return font;
}

const QFont& brandFont() {
    static const QFont font = fontNamed(QStringLiteral("Gotham-Book"), 12);
    return font;
}

const QFont& brandBoldFont() {
    static const QFont font = [] {
        // The bold face takes the size the book face actually has.
        const QFont book = fontNamed(QStringLiteral("Gotham-Book"), 12);
        // Built inside a lambda so the book face is measured only once, when the bold face is
        // first made.
        return fontNamed(QStringLiteral("Gotham-Bold"), book.pixelSize());
    }();
    return font;
}

}  // namespace StyleConstants
