#pragma once

#include <QUrl>

// The addresses of the privacy policy and the terms of service on the service's public web
// host (configuration "Web/host"), shown by the onboarding and the About window. Each is
// made once, on first use.
namespace LegalLinks {

const QUrl& privacyPolicyURL();   // https://<host>/application/privacypolicy/
const QUrl& termsOfServiceURL();  // https://<host>/application/terms/

}  // namespace LegalLinks
