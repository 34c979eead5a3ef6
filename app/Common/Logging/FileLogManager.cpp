/*
 * Manages each source's ring of log chunk files: their paths under the XDG state directory, the
 * stored index key, the timestamp at the start of each line, and trimming of lines older than a
 * day. It also encodes chunks as LZ4, decodes them within size bounds, collects every chunk for a
 * support request and deletes files and keys of other layouts. The sink and collectLogs both hold
 * chunkFilesMutex while they touch chunk files.
 */
#include "Common/Logging/FileLogManager.h"

#include "Platform/Configuration.h"
#include "Platform/Lz4Frame.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace {

// Reads the two ASCII digits at `at` as 0 to 99, or -1 when either is not a digit; the caller has
// already checked the length.
int twoDigits(QByteArrayView text, qsizetype at) {
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

}  // namespace

QString FileLogManager::rawValue(Source source) {
    return source == Source::app ? QStringLiteral("app") : QStringLiteral("ext");
}

const FileLogManager::Location& FileLogManager::standardLocation() {
    // Built once on first use, so later changes to XDG_STATE_HOME are not seen here.
    static const Location location{standardLogsDirectory(), &UserDefaults::standard()};
    return location;
}

QString FileLogManager::standardLogsDirectory() {
    // A relative XDG_STATE_HOME is to be ignored, as if it were not set.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QLatin1Char('/') + Configuration::kOrganizationFolder + QStringLiteral("/Logs");
}

QString FileLogManager::chunkPath(Source source, int index, const Location& location) {
    return location.logsDirectory + QLatin1Char('/') + rawValue(source) + QLatin1Char('/') +
           QString::number(index);
}

QString FileLogManager::indexKey(Source source) {
    return rawValue(source) + QStringLiteral("_idx");
}

QString FileLogManager::formatTime(const QDateTime& time) {
    // Two-digit year, month and day, then the time to the millisecond: 19 characters, matching
    // kTimeLength.
    return time.toUTC().toString(QStringLiteral("yyMMdd HH:mm:ss.zzz"));
}

std::optional<QDateTime> FileLogManager::parseTime(QByteArrayView text) {
    // Read by hand: Qt's "yy" would put the year in the 1900s.
    if (text.size() < kTimeLength || text[6] != ' ' || text[9] != ':' || text[12] != ':' ||
        text[15] != '.')
        return std::nullopt;
    int fields[6];
    for (int i = 0; i < 6; ++i) {
        // The date fields start at 0, 2 and 4, and the time fields at 7, 10 and 13, each just
        // after a separator.
        fields[i] = twoDigits(text, i < 3 ? i * 2 : 7 + (i - 3) * 3);
        if (fields[i] < 0) return std::nullopt;
    }
    const int hundreds = twoDigits(text, 16);
    const char last = text[18];
    if (hundreds < 0 || last < '0' || last > '9') return std::nullopt;
    // Two-digit years are read as 2000 to 2099.
    const QDate date(2000 + fields[0], fields[1], fields[2]);
    // The last three characters are the milliseconds: "042" gives 4 * 10 + 2 = 42.
    const QTime time(fields[3], fields[4], fields[5], hundreds * 10 + (last - '0'));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

void FileLogManager::trimOldLines(QByteArray& text, const QDateTime& now) {
    const QDateTime cutoff = now.addSecs(-kMaxLineAgeSeconds);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf('\n', start);
        // An unterminated last line is kept, even when it is old.
        if (end < 0) break;
        const QByteArrayView line(text.constData() + start, end - start);
        const auto time = parseTime(line);
        // A line without a readable time is dropped like an old one, and a line exactly at the
        // cutoff is dropped too.
        if (time && *time > cutoff) break;
        start = end + 1;
    }
    if (start > 0) text.remove(0, start);
}

QByteArray FileLogManager::decodeChunk(const QByteArray& contents) {
    if (!lz4frame::hasFrameMagic(contents))
        return contents.size() > kChunkTextLimit ? QByteArray() : contents;
    return lz4frame::decompress(contents, kChunkTextLimit).value_or(QByteArray());
}

QByteArray FileLogManager::readChunk(const QString& path, bool* readable) {
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (readable) *readable = opened;
    if (!opened) return {};
    // Reads one byte past the limit, so an oversized file is caught without reading all of it.
    const QByteArray contents = file.read(kChunkFileLimit + 1);
    return contents.size() > kChunkFileLimit ? QByteArray() : decodeChunk(contents);
}

QByteArray FileLogManager::encodeChunk(const QByteArray& text) {
    if (text.isEmpty()) return {};
    return lz4frame::compress(text).value_or(QByteArray());
}

std::mutex& FileLogManager::chunkFilesMutex() {
    static std::mutex mutex;
    return mutex;
}

QByteArray FileLogManager::collectLogs(Source source, const Location& location) {
    std::lock_guard lock(chunkFilesMutex());
    QByteArray result;
    const qint64 stored = location.defaults->integer(indexKey(source));
    // A bad stored index falls back to chunk 0, as it does in the sink.
    const int current = stored >= 0 && stored < kChunkCount ? int(stored) : 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int step = 1; step <= kChunkCount; ++step) {
        // Starts just after the current chunk, at the oldest, and ends with the current one: with
        // current 5 it reads 6 to 19, then 0 to 5.
        const QString path = chunkPath(source, (current + step) % kChunkCount, location);
        bool readable = false;
        QByteArray text = readChunk(path, &readable);
        if (!readable) continue;
        const qsizetype before = text.size();
        trimOldLines(text, now);
        result += text;
        // Only chunks that lost lines are rewritten.
        if (text.size() != before) replaceFileContents(path, encodeChunk(text));
    }
    if (result.size() > kCollectLimit) {
        // Keeps the newest kCollectLimit bytes.
        result.remove(0, result.size() - kCollectLimit);
        trimOldLines(result, now);  // drops the line cut in two at the new start
    }
    return result;
}

void FileLogManager::removeLegacyLogs(Source source, const Location& location) {
    const QDir logs(location.logsDirectory);
    const bool app = source == Source::app;
    // Deletes a directory of another layout, then its single file in both plain and .lz4 form.
    QDir(logs.filePath(app ? QStringLiteral("AppLogs") : QStringLiteral("Logs")))
        .removeRecursively();
    const QString legacyFile =
        logs.filePath(app ? QStringLiteral("app.txt") : QStringLiteral("worker.txt"));
    QFile::remove(legacyFile);
    QFile::remove(legacyFile + QStringLiteral(".lz4"));

    UserDefaults& defaults = *location.defaults;
    // Clears the bare source key and the per-chunk keys from "_0" to "_19".
    defaults.remove(rawValue(source));
    for (int i = 0; i < kChunkCount; ++i)
        defaults.remove(rawValue(source) + QLatin1Char('_') + QString::number(i));
}
