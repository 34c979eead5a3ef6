#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// An enumeration's values beside their texts, in one constant table read both ways: the
// text of a value, and the value of an exact text (letter case counts). Each entry names
// its value, so the order of the entries means nothing; a table made as a constant
// expression refuses to build when it names a value twice.
template <class Enum, std::size_t N>
struct EnumTexts {
    using Entries = std::array<std::pair<Enum, const char*>, N>;

    consteval explicit EnumTexts(Entries table) : entries(table) {
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = i + 1; j < N; ++j)
                if (entries[i].first == entries[j].first) throw "a value is named twice";
    }

    Entries entries;

    QString text(Enum value) const {
        for (const auto& [entry, text] : entries)
            if (entry == value) return QString::fromLatin1(text);
        return {};
    }
    std::optional<Enum> value(const QString& text) const {
        for (const auto& [entry, entryText] : entries)
            if (text == QLatin1String(entryText)) return entry;
        return std::nullopt;
    }
};
