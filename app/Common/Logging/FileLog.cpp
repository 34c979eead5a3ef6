/*
 * Buffers one source's log lines as UTF-8 in memory and writes them as one compressed chunk file
 * of the ring. log formats each line on the caller's thread and queues the append on the serial
 * queue. The buffer is written out when it reaches the chunk size or on flush. A chunk still full
 * after trimming advances the index, empties the next file and stores the new index in the user
 * defaults.
 */
#include "Common/Logging/FileLog.h"

#include "Platform/Bundle.h"
#include "Platform/ByteCountFormat.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UserDefaults.h"

#include <QStringEncoder>

#include <unistd.h>

FileLog::FileLog(FileLogManager::Source source, FileLogManager::Location location)
    : source_(source), processId_(qint32(::getpid())), location_(std::move(location)) {
    const qint64 stored = location_.defaults->integer(FileLogManager::indexKey(source_));
    // A stored index out of range, such as 25 or -1, starts again at chunk 0.
    currentChunkIndex_ = stored >= 0 && stored < FileLogManager::kChunkCount ? int(stored) : 0;
    makePrivateDirectory(location_.logsDirectory + QLatin1Char('/') +
                         FileLogManager::rawValue(source_));
    {
        // Reloads the current chunk's earlier text, so writing the chunk back keeps those lines.
        std::lock_guard lock(FileLogManager::chunkFilesMutex());
        buffer_ = FileLogManager::readChunk(
            FileLogManager::chunkPath(source_, currentChunkIndex_, location_));
    }
    const Bundle& bundle = Bundle::main();
    log(QStringLiteral("Log started, build: ") + bundle.shortVersion() + QLatin1Char('.') +
            bundle.infoString(Bundle::kSourceRevisionKey),
        LogLevel::info, QStringLiteral("init(with:)"), QString(), 0, std::nullopt);
    // Writes the start line out before the constructor returns.
    fileQueue_.sync([this] { writeToDisk(); });
}

QString FileLog::formatLine(const QDateTime& time, LogLevel level, qint32 processId,
                            const QString& file, const QString& function, const QString& message,
                            std::optional<std::uint64_t> memory) {
    QString line = FileLogManager::formatTime(time) + QStringLiteral(" [") +
                   rawValue(level).toUpper() + QStringLiteral("][") + QString::number(processId) +
                   QLatin1Char('.') + file + QLatin1Char('.') + function + QLatin1Char(']');
    if (memory)
        line += QStringLiteral(" (") + memoryByteCountString(*memory) + QStringLiteral(") ");
    return line + QLatin1Char(' ') + message + QLatin1Char('\n');
}

void FileLog::log(const QString& message, LogLevel level, const QString& function,
                  const QString& file, qint64, std::optional<std::uint64_t> memory) {
    const QString line = formatLine(QDateTime::currentDateTimeUtc(), level, processId_, file,
                                    function, message, memory);
    // A text with unpaired surrogates does not encode; such a line is dropped.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(line);
    if (encoder.hasError()) return;
    // The append is queued, so the caller never waits for file work.
    fileQueue_.asyncBarrier([this, bytes = std::move(bytes)] { appendLine(bytes); });
}

void FileLog::flush() {
    // Blocks until every line queued earlier is appended and the chunk is written.
    fileQueue_.syncBarrier([this] { writeToDisk(); });
}

void FileLog::clear() {
    // Empties only the memory buffer; the chunk file keeps its text until the next write.
    fileQueue_.asyncBarrier([this] { buffer_.clear(); });
}

int FileLog::currentChunkIndex() {
    int index = 0;
    fileQueue_.sync([&] { index = currentChunkIndex_; });
    return index;
}

void FileLog::appendLine(const QByteArray& line) {
    buffer_ += line;
    if (buffer_.size() >= FileLogManager::kChunkSize) writeToDisk();
}

void FileLog::writeToDisk() {
    std::lock_guard lock(FileLogManager::chunkFilesMutex());
    FileLogManager::trimOldLines(buffer_);
    replaceFileContents(FileLogManager::chunkPath(source_, currentChunkIndex_, location_),
                        FileLogManager::encodeChunk(buffer_));
    // Rotation is judged after trimming, so a buffer that shrinks below the chunk size keeps
    // filling the same file.
    if (buffer_.size() >= FileLogManager::kChunkSize) rotateChunk();
}

void FileLog::rotateChunk() {
    currentChunkIndex_ = (currentChunkIndex_ + 1) % FileLogManager::kChunkCount;
    // The next file is emptied at once, dropping the oldest chunk's text before new lines reach
    // it.
    replaceFileContents(FileLogManager::chunkPath(source_, currentChunkIndex_, location_), {});
    location_.defaults->set(FileLogManager::indexKey(source_), currentChunkIndex_);
    buffer_.clear();
}
