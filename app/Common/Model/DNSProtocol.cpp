/*
 * Gives each DNS protocol its raw text and its user-facing description, each from its own table.
 * The JSON form is a single string: toJson writes the raw value, and fromJson accepts only a
 * string that names one of the four values.
 */
#include "Common/Model/DNSProtocol.h"

#include "Common/Model/EnumTexts.h"

#include <nlohmann/json.hpp>

namespace {

constexpr EnumTexts<DNSProtocol::Value, 4> kRawValues{{{
    {DNSProtocol::automatic, "auto"},
    {DNSProtocol::https, "https"},
    {DNSProtocol::tls, "tls"},
    {DNSProtocol::loxo, "loxo"},
}}};

constexpr EnumTexts<DNSProtocol::Value, 4> kDescriptions{{{
    {DNSProtocol::automatic, "Automatic"},
    {DNSProtocol::https, "DNS over HTTPS"},
    {DNSProtocol::tls, "DNS over TLS"},
    {DNSProtocol::loxo, "Loxo"},
}}};

}  // namespace

std::optional<DNSProtocol> DNSProtocol::fromRawValue(const QString& text) {
    if (const auto value = kRawValues.value(text)) return DNSProtocol(*value);
    return std::nullopt;
}

QString DNSProtocol::rawValue() const {
    return kRawValues.text(value_);
}

QString DNSProtocol::localizedDescription() const {
    return kDescriptions.text(value_);
}

QByteArray DNSProtocol::toJson() const {
    return QByteArray::fromStdString(nlohmann::json(rawValue().toStdString()).dump());
}

std::optional<DNSProtocol> DNSProtocol::fromJson(const QByteArray& json) {
    // Parsed without exceptions: invalid JSON becomes a discarded value, which is not a string, so
    // the result is none.
    const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return fromRawValue(QString::fromStdString(value.get<std::string>()));
}
