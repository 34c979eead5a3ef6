#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <mutex>
#include <optional>

class UserDefaults;

// The chunked log files: a ring of twenty chunk files per source in the log directory, the
// index of the chunk being written in the user defaults, collection of all chunks for a
// support request, and clean-up of the files earlier versions left.
class FileLogManager {
  public:
    enum class Source { app, ext };

    // Where a chunk set lives: its directory and the user defaults holding its index.
    struct Location {
        QString logsDirectory;
        UserDefaults* defaults = nullptr;
    };

    static constexpr int kChunkCount = 20;
    static constexpr qsizetype kChunkSize = 250'000;
    // The most text a chunk holds: the sink writes it out at kChunkSize, so only its last
    // line reaches beyond, and a line longer than a whole chunk is taken for damage.
    static constexpr qsizetype kChunkTextLimit = 2 * kChunkSize;
    // The largest chunk file read; LZ4 never grows text by nearly as much.
    static constexpr qsizetype kChunkFileLimit = 2 * kChunkTextLimit;
    static constexpr qsizetype kCollectLimit = 5'000'000;
    static constexpr qint64 kMaxLineAgeSeconds = 86'400;
    // Length of the time at the start of every line, "yyMMdd HH:mm:ss.SSS".
    static constexpr qsizetype kTimeLength = 19;

    FileLogManager() = delete;

    // "app" or "ext": names the source's directory and user-defaults keys.
    static QString rawValue(Source source);
    static constexpr std::array<Source, 2> allSources() { return {Source::app, Source::ext}; }

    // The user's log directory and the application's user defaults.
    static const Location& standardLocation();
    // The user's log directory as the environment names it now: $XDG_STATE_HOME (when
    // absolute, else ~/.local/state), the build's organisation folder and "Logs".
    static QString standardLogsDirectory();

    static QString chunkPath(Source source, int index,
                             const Location& location = standardLocation());
    // User-defaults key of the chunk being written: "app_idx".
    static QString indexKey(Source source);

    // All chunks of the source, oldest first, without lines older than a day, at most the
    // last kCollectLimit bytes starting at a whole line. Trims the chunk files as it goes.
    static QByteArray collectLogs(Source source, const Location& location = standardLocation());

    // Removes the log files and user-defaults keys of earlier versions.
    static void removeLegacyLogs(Source source, const Location& location = standardLocation());

    // The time of a line as the log writes it, in UTC.
    static QString formatTime(const QDateTime& time);
    // Reads the time at the start of a line; none when it is not one.
    static std::optional<QDateTime> parseTime(QByteArrayView text);
    // Drops leading lines dated kMaxLineAgeSeconds before `now` or earlier, or without a
    // readable time; stops at the first recent line or at an unterminated one.
    static void trimOldLines(QByteArray& text,
                             const QDateTime& now = QDateTime::currentDateTimeUtc());

    // A chunk file's contents as text: LZ4 frames are decompressed, anything else is plain
    // text. A damaged chunk, one that does not decompress or holds more than
    // kChunkTextLimit bytes, reads as empty.
    static QByteArray decodeChunk(const QByteArray& contents);
    // The text of a chunk file, read and decoded, without ever holding more than the
    // limits above; `readable` tells whether the file could be opened.
    static QByteArray readChunk(const QString& path, bool* readable = nullptr);
    // The file contents for a chunk's text: one LZ4 frame, empty for empty text or when
    // compression fails.
    static QByteArray encodeChunk(const QByteArray& text);

    // Held while chunk files are read or written, so that collection and the sink's writes
    // never interleave.
    static std::mutex& chunkFilesMutex();
};
