#pragma once

#include <QString>

#include <optional>

// Which DNS transport answered the DNS check.
enum class DNSServiceType {
    vq,  // the service's own resolver inside the tunnel
    doh,
    dot,
};

QString rawValue(DNSServiceType type);
// Exactly "vq", "doh" or "dot" (letter case counts), else none.
std::optional<DNSServiceType> dnsServiceTypeFromRawValue(const QString& text);
