/*
 * start() ignores its arguments and only logs, once per process through an atomic flag, even
 * across threads; reportingSecret() reads the configured secret.
 */
#include "Services/CrashReporting.h"

#include "Common/Logging/Log.h"
#include "Platform/Configuration.h"

#include <atomic>

void CrashReporting::start(const QString&, std::initializer_list<Service>) {
    static std::atomic_flag started;
    if (started.test_and_set()) return;
    Log::info(QStringLiteral(
        "This build has no crash-reporting service: no crash reports or usage data are "
        "collected or sent."));
}

QString CrashReporting::reportingSecret() {
    return Configuration::value(ConfigurationKeys::reportingSecret);
}
