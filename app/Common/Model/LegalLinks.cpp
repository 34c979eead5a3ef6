/*
 * Builds the legal page addresses as HTTPS URLs on the configured web host. Each address is kept
 * in a function-local static, so the host is read on first call and later configuration changes
 * are not seen.
 */
#include "Common/Model/LegalLinks.h"

#include "Platform/Configuration.h"

namespace LegalLinks {

QUrl onWebHost(const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(Configuration::value(ConfigurationKeys::webHost));
    url.setPath(path);
    return url;
}

const QUrl& privacyPolicyURL() {
    static const QUrl url = onWebHost(QStringLiteral("/application/privacypolicy/"));
    return url;
}

const QUrl& termsOfServiceURL() {
    static const QUrl url = onWebHost(QStringLiteral("/application/terms/"));
    return url;
}

}  // namespace LegalLinks
