#include "Common/Model/DNSProtocol.h"

#include <nlohmann/json.hpp>

std::optional<DNSProtocol> DNSProtocol::fromRawValue(const QString& text) {
    for (Value value : {automatic, https, tls, loxo})
        if (DNSProtocol(value).rawValue() == text) return DNSProtocol(value);
    return std::nullopt;
}

QString DNSProtocol::rawValue() const {
    switch (value_) {
        case automatic:
            return QStringLiteral("auto");
        case https:
            return QStringLiteral("https");
        case tls:
            return QStringLiteral("tls");
        case loxo:
            return QStringLiteral("loxo");
    }
    return {};
}

QString DNSProtocol::localizedDescription() const {
    switch (value_) {
        case automatic:
            return QStringLiteral("Automatic");
        case https:
            return QStringLiteral("DNS over HTTPS");
        case tls:
            return QStringLiteral("DNS over TLS");
        case loxo:
            return QStringLiteral("Loxo");
    }
    return {};
}

QByteArray DNSProtocol::toJson() const {
    return QByteArray::fromStdString(nlohmann::json(rawValue().toStdString()).dump());
}

std::optional<DNSProtocol> DNSProtocol::fromJson(const QByteArray& json) {
    const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return fromRawValue(QString::fromStdString(value.get<std::string>()));
}
