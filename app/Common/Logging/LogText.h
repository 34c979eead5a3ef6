#pragma once

#include <QString>
#include <QStringView>

// Outside text (device names, server answers, file names...) as a log line may carry it:
// control characters (C0, DEL, C1) written as \xNN of their UTF-8 bytes, so that the text
// can neither start a line of its own nor reach a terminal as an escape sequence. Text that
// came from invalid UTF-8 holds U+FFFD, which is kept. Use on every piece of outside text
// that is logged, not on whole messages.
QString escapedLogText(QStringView text);
