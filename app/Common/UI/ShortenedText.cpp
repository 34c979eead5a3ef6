/*
 * Shortens text to a fixed unit count, spending the last unit on an ellipsis.
 */
#include "Common/UI/ShortenedText.h"

QString shortenedOutsideText(QStringView text, qsizetype maxLength) {
    if (text.size() <= maxLength) return text.toString();
    // With maxLength 5, "abcdefg" keeps four units and becomes "abcd…".
    qsizetype kept = std::max<qsizetype>(0, maxLength - 1);
    // Dropping a trailing high surrogate keeps a pair from being split.
    if (kept > 0 && text[kept - 1].isHighSurrogate()) --kept;
    return text.first(kept).toString() + QChar(0x2026);
}
