#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// An enumeration's values beside their texts, in one constant table read both ways: the
// text of a value, and the value of an exact text (letter case counts).
template <class Enum, std::size_t N>
struct EnumTexts {
    std::array<std::pair<Enum, const char*>, N> entries;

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
