#pragma once

#include "Common/Logging/Logger.h"
#include "tarn/expected.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <source_location>
#include <vector>

// An error as the log shows it.
struct LogError {
    // Errors of URL loading: their user info is never logged.
    static inline const QString kUrlLoadingDomain = QStringLiteral("QNetworkReply");

    QString description;
    qint64 code = 0;
    QString domain;
    QVariantMap userInfo;

    // The user info as text: {key: value, ...}.
    QString userInfoDescription() const;
};

// The outcome of an operation that can fail with an error to log.
using LogResult = tarn::Expected<void, LogError>;

// The front end every part of the application logs through. Messages go, in order, to each
// registered sink, on the calling thread. The function name, file and line of the call are
// filled in at the call site.
class Log {
  public:
    Log() = delete;

    // Replaces the sinks. Called once at launch, before other threads log.
    static void setLoggers(std::vector<std::shared_ptr<Logger>> loggers);

    static void log(const QString& message, LogLevel level, const QString& function,
                    const QString& file, qint64 line);
    static void log(const QString& message, LogLevel level,
                    const std::source_location& where = std::source_location::current());
    static void info(const QString& message,
                     const std::source_location& where = std::source_location::current());
    static void verbose(const QString&,
                        const std::source_location& = std::source_location::current()) {}
    // Logs at level error: "message: description (code N) (user info {...})", with the
    // parts that are present; nothing when both are absent.
    static void error(const std::optional<LogError>& error, const std::optional<QString>& message,
                      const std::source_location& where = std::source_location::current());

    static void flushAll();
    static void clearAll();
    static std::optional<std::uint64_t> memoryFootprint();

    // The last path component up to its first dot ("/a/b/AppDelegate.cpp" -> "AppDelegate").
    static QString shortFileName(const QString& path);
    // The name before its first "(" ("update(int)" -> "update").
    static QString shortFunctionName(const QString& function);
    // The plain name of the function a source location is in ("void A::b(int)" -> "b").
    static QString callerName(const std::source_location& where);
};
