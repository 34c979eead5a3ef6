#pragma once

#include "BuildInfo.h"

#include <QString>
#include <QStringList>

// One key of the deployment's configuration: its name ("Section/name"), the value it has
// when no file sets it, and whether it is a secret, which a deployment sets in its own
// file only and which is never logged or shown.
struct ConfigurationKey {
    const char* name;
    const char* defaultValue;
    bool secret;
};

// Every key the application reads, with its default.
namespace ConfigurationKeys {

// The service's public web host: the privacy policy and the terms of service.
inline constexpr ConfigurationKey webHost{"Web/host", "www.vantorel.com", false};
// The service's trace page: https://<traceHost>/edge/trace.
inline constexpr ConfigurationKey traceHost{"Service/traceHost", "tessaly.vantorel.com", false};
// The zone under which the DNS check asks for a fresh TXT name.
inline constexpr ConfigurationKey resolverCheckZone{"Service/resolverCheckZone",
                                                    "resolver.tessaly.vantorel.com", false};
// The help desk of the help centre and of support tickets, and its API token.
inline constexpr ConfigurationKey helpDeskHost{"HelpDesk/host", "support.vantorel.com", false};
inline constexpr ConfigurationKey helpDeskApiToken{"HelpDesk/apiToken", "", true};
// Where the daemon and its installer leave their logs, attached to support requests.
inline constexpr ConfigurationKey daemonLogDirectory{"Logs/daemonDirectory", "/var/log/vantorel",
                                                     false};
// The resolver tool of the DNS check.
inline constexpr ConfigurationKey digTool{"Tools/dig", "/usr/bin/dig", false};
// The software-update feed: https://<host>/v0.1/public/<identifier>/apps/<reporting secret>.
// Without both and the reporting secret no update check is made.
inline constexpr ConfigurationKey updatesHost{"Updates/host", "", false};
inline constexpr ConfigurationKey updatesIdentifier{"Updates/identifier", "", false};
// The application's reporting secret (a GUID).
inline constexpr ConfigurationKey reportingSecret{"Reporting/secret", "", true};

inline constexpr ConfigurationKey all[] = {
    webHost, traceHost,   resolverCheckZone, helpDeskHost,    helpDeskApiToken, daemonLogDirectory,
    digTool, updatesHost, updatesIdentifier, reportingSecret,
};

}  // namespace ConfigurationKeys

// The deployment's configuration: service hosts, bundle identifiers and secrets that a
// build is shipped with but that are not written into the code. Values come from INI files,
// key by key: the file named by TESSALY_CONFIG when that is set (tests and development);
// else "Configuration.ini" in the user's configuration folder of the build's organisation
// ($XDG_CONFIG_HOME/<organisation>, default ~/.config/<organisation>) over the system-wide
// /etc/xdg/<organisation>/Configuration.ini. A value is the text written after "=" (a comma
// in it is part of the text; a quoted value loses its quotes and escapes). A key set in
// none of them has its own default; no secret has a default. Secrets read from here are
// never logged or shown. Safe from any thread.
class Configuration {
  public:
    // The folder of the build's organisation under a configuration or state folder.
    static inline const QString kOrganizationFolder =
        QString::fromUtf8(build_info::kOrganizationName);
    static inline const QString kSystemFile =
        QStringLiteral("/etc/xdg/") + kOrganizationFolder + QStringLiteral("/Configuration.ini");

    Configuration() = delete;

    // The value of `key`, or its default when it is set nowhere.
    static QString value(const ConfigurationKey& key);
    // Forgets the values read so far, so the next call reads the files again (tests).
    static void reload();

    // The files read, the one that wins first (the built-in defaults come after them).
    static QStringList files();
    // The value of `key` from the first of `files` that sets it, else its default; read
    // afresh.
    static QString valueFrom(const QStringList& files, const ConfigurationKey& key);
};
