#pragma once

#include <QString>

class Bundle;

// The text of a localisation key in the user's language, English where that language has
// no text or only blanks, and the key itself where no table has it.
QString localizedString(const QString& key);
QString localizedString(const QString& key, const Bundle& bundle);
