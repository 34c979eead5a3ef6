/*
 * Scans forward with indexOf and resumes after each match, so "aaaa" searched for "aa" yields {0,
 * 2} and {2, 2}, never overlapping hits.
 */
#include "Common/UI/TextRanges.h"

QList<TextRange> ranges(QStringView text, QStringView substring) {
    QList<TextRange> found;
    if (substring.isEmpty()) return found;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype match = text.indexOf(substring, position, Qt::CaseSensitive);
        if (match < 0) break;
        found.append({match, substring.size()});
        position = match + substring.size();
    }
    return found;
}
