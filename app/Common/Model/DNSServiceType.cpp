#include "Common/Model/DNSServiceType.h"

QString rawValue(DNSServiceType type) {
    switch (type) {
        case DNSServiceType::vq:
            return QStringLiteral("vq");
        case DNSServiceType::doh:
            return QStringLiteral("doh");
        case DNSServiceType::dot:
            return QStringLiteral("dot");
    }
    return {};
}

std::optional<DNSServiceType> dnsServiceTypeFromRawValue(const QString& text) {
    for (auto type : {DNSServiceType::vq, DNSServiceType::doh, DNSServiceType::dot})
        if (rawValue(type) == text) return type;
    return std::nullopt;
}
