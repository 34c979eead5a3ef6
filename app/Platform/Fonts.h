#pragma once

#include <QFont>
#include <QString>

class Bundle;

// Sizes are in device-independent pixels, the unit the screens are laid out in.

// The system's user-interface font at that size and weight.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);

// The face with the PostScript-style name "Family-Style" (for example "Gotham-Book") at
// that size. When the face is not installed, the system font of the same size stands in,
// with the weight the style name suggests.
QFont fontNamed(const QString& postScriptName, qreal size);

// True when the face fontNamed() would give is the named one, not the stand-in.
bool hasFontNamed(const QString& postScriptName);

// Makes every font file of the bundle available to the application.
void registerBundleFonts(const Bundle& bundle);
