#pragma once

#include <QString>
#include <QStringView>

// Text from outside the application (a server's answer, an update feed) has no length of
// its own choosing where it is shown or logged: cut to this many characters, it stays
// readable and cannot fill a window or the log.
inline constexpr qsizetype kShownOutsideTextLength = 200;

// `text` when it is at most `maxLength` UTF-16 units long; otherwise its beginning, cut
// before `maxLength` - 1 units and never inside a surrogate pair, followed by "…".
QString shortenedOutsideText(QStringView text, qsizetype maxLength = kShownOutsideTextLength);
