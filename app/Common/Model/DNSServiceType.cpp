/*
 * Converts DNS service types to their raw texts and back through one table that both functions
 * read.
 */
#include "Common/Model/DNSServiceType.h"

#include "Common/Model/EnumTexts.h"

namespace {

constexpr EnumTexts<DNSServiceType, 3> kRawValues{
    {{{DNSServiceType::vq, "vq"}, {DNSServiceType::doh, "doh"}, {DNSServiceType::dot, "dot"}}}};

}  // namespace

QString rawValue(DNSServiceType type) {
    return kRawValues.text(type);
}

std::optional<DNSServiceType> dnsServiceTypeFromRawValue(const QString& text) {
    return kRawValues.value(text);
}
