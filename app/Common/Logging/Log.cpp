/*
 * Routes every log message to the registered sinks. Each message has its level checked, its file
 * and function cut to short names and the process memory footprint read, and then every sink in a
 * snapshot of the sink list gets the same call. The list is an immutable vector behind an atomic
 * shared pointer, so setLoggers swaps in a whole new list while a log call already running keeps
 * the snapshot it loaded. The source_location overloads find the caller's function, file and line,
 * and error() builds its text from an optional error and message before logging at level error.
 */
#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"

#include "Platform/ProcessMemory.h"

#include <QStringList>

#include <atomic>

namespace {

using LoggerList = std::vector<std::shared_ptr<Logger>>;

// Made on first call with an empty list, so logging before setLoggers reaches no sink instead of
// reading a null list.
std::atomic<std::shared_ptr<const LoggerList>>& loggerList() {
    static std::atomic<std::shared_ptr<const LoggerList>> list{
        std::make_shared<const LoggerList>()};
    return list;
}

// Empty pieces are skipped, so a leading separator gives no empty name: ".hidden.cpp" split on '.'
// yields "hidden". Text made only of separators gives an empty string.
QString firstNonEmptyPiece(const QString& text, QChar separator) {
    const QStringList pieces = text.split(separator, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.front();
}

}  // namespace

// Entries come in the map's key order, which QVariantMap keeps sorted. A value with no string
// conversion shows as empty text after its key.
QString LogError::userInfoDescription() const {
    QStringList entries;
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it)
        entries << it.key() + QStringLiteral(": ") + it.value().toString();
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void Log::setLoggers(std::vector<std::shared_ptr<Logger>> loggers) {
    loggerList().store(std::make_shared<const LoggerList>(std::move(loggers)));
}

void Log::log(const QString& message, LogLevel level, const QString& function, const QString& file,
              qint64 line) {
    // Verbose messages are dropped before any name is shortened or memory is read.
    if (level == LogLevel::verbose) return;
    const QString shortFile = shortFileName(file);
    const QString shortFunction = shortFunctionName(function);
    const auto memory = memoryFootprint();
    // One load serves the whole loop, so a concurrent setLoggers cannot change which sinks this
    // message reaches.
    const auto loggers = loggerList().load();
    for (const auto& logger : *loggers)
        logger->log(message, level, shortFunction, shortFile, line, memory);
}

void Log::log(const QString& message, LogLevel level, const std::source_location& where) {
    if (level == LogLevel::verbose) return;
    log(message, level, callerName(where), QString::fromUtf8(where.file_name()), where.line());
}

void Log::info(const QString& message, const std::source_location& where) {
    log(message, LogLevel::info, where);
}

void Log::error(const std::optional<LogError>& error, const std::optional<QString>& message,
                const std::source_location& where) {
    QStringList parts;
    if (error) {
        parts << escapedLogText(error->description) << QStringLiteral("(code %1)").arg(error->code);
        // The user info of URL loading errors is left out, whatever it holds.
        if (!error->userInfo.isEmpty() && error->domain != LogError::kUrlLoadingDomain)
            parts << QStringLiteral("(user info ") + escapedLogText(error->userInfoDescription()) +
                         QLatin1Char(')');
    }
    QString text;
    if (!parts.isEmpty()) {
        const QString joined = parts.join(QLatin1Char(' '));
        // For example, message "Sync failed" with description "timeout" and code 7 gives "Sync
        // failed: timeout (code 7)".
        text = message ? *message + QStringLiteral(": ") + joined : joined;
    } else if (message) {
        text = *message;
    } else {
        // With neither an error nor a message, nothing is logged.
        return;
    }
    log(text, LogLevel::error, where);
}

void Log::flushAll() {
    for (const auto& logger : *loggerList().load()) logger->flush();
}

void Log::clearAll() {
    for (const auto& logger : *loggerList().load()) logger->clear();
}

std::optional<std::uint64_t> Log::memoryFootprint() {
    return processPhysicalFootprint();
}

QString Log::shortFileName(const QString& path) {
    // SectionSkipEmpty ignores a trailing slash. For example, "/a/b/App.Delegate.cpp" gives
    // "App.Delegate.cpp" here and then "App".
    const QString lastComponent = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return firstNonEmptyPiece(lastComponent, QLatin1Char('.'));
}

QString Log::shortFunctionName(const QString& function) {
    return firstNonEmptyPiece(function, QLatin1Char('('));
}

QString Log::callerName(const std::source_location& where) {
    // The compiler gives the full signature, e.g. "void ns::Type::name(int) const" or
    // "ns::Type::name()::<lambda()>"; the name is what precedes the first parameter list.
    const QString signature = QString::fromUtf8(where.function_name());
    // Angle-bracket depth, so a '(' inside template arguments is not taken for the parameter list.
    int depth = 0;
    qsizetype open = signature.size();
    for (qsizetype i = 0; i < signature.size(); ++i) {
        const QChar c = signature[i];
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>') && depth > 0)
            --depth;
        else if (c == QLatin1Char('(') && depth == 0) {
            open = i;
            break;
        }
    }
    // For "void ns::Type::name(int) const", open stops at the first '(', leaving "void
    // ns::Type::name". The return type is cut at the last space, giving "ns::Type::name", and the
    // scope is cut at the last "::", giving "name".
    QString name = signature.left(open);
    // lastIndexOf gives -1 when there is no space, so adding 1 keeps the whole text.
    name = name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1);
    const qsizetype scope = name.lastIndexOf(QStringLiteral("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}
