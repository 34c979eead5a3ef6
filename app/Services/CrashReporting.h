#pragma once

#include <QString>

#include <initializer_list>

// The crash-reporting and usage-analytics client. This build has no reporting service:
// starting the client collects and sends nothing, and says so once in the log.
class CrashReporting {
  public:
    enum class Service { crashes, analytics };

    CrashReporting() = delete;

    // Starts the client for the application with reporting secret `secret` (never logged)
    // and the given services, in order. Only the first call does anything.
    static void start(const QString& secret, std::initializer_list<Service> services);

    // The application's reporting secret from the configuration ("Reporting/secret"); ""
    // when none is set. A secret: never logged or shown.
    static QString reportingSecret();
};
