#pragma once

#include <QColor>
#include <QString>

class QBoxLayout;
class QPalette;
class QWidget;
class SettingCheckBox;

// Pieces that the settings panes and the onboarding share.

// Adds a separator line to the stack: 1 high, ending `inset` short of both of the stack's
// edges. It fills its background; the owning view gives it its colour (QPalette::Window).
QWidget* addSeparator(QBoxLayout& stack, qreal inset);

// The colour of separators and card borders on a pane of this palette: the text colour
// mixed into the window colour, so that the line shows in the light and the dark look.
QColor gridColor(const QPalette& palette);

// A settings check box with the (already localised) title in the 14-pixel system face,
// switched on, whose clicks reach its own saveSetting().
SettingCheckBox* makeSettingCheckBox(const QString& title, QWidget* parent = nullptr);
