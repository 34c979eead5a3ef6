#pragma once

#include <QList>
#include <QStringView>

// A piece of a text, in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Every non-overlapping occurrence of `substring` in `text`, in ascending order; literal,
// case-sensitive search. Empty when either is empty.
QList<TextRange> ranges(QStringView text, QStringView substring);
