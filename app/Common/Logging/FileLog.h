#pragma once

#include "Common/Logging/FileLogManager.h"
#include "Common/Logging/Logger.h"
#include "Platform/Dispatch.h"

#include <QByteArray>
#include <QDateTime>

// Sink that keeps the lines of the current chunk in memory and writes the chunk file when
// it reaches FileLogManager::kChunkSize bytes (then moves on to the next chunk of the ring)
// and when flushed. All work on the buffer and files runs on the serial "fileLog.queue".
class FileLog final : public Logger {
  public:
    explicit FileLog(FileLogManager::Source source,
                     FileLogManager::Location location = FileLogManager::standardLocation());
    // Lines not yet written are dropped, as at the end of the process.
    ~FileLog() override = default;

    void flush() override;
    void clear() override;
    void log(const QString& message, LogLevel level, const QString& function, const QString& file,
             qint64 line, std::optional<std::uint64_t> memory) override;

    // The chunk being written (waits for queued work).
    int currentChunkIndex();

    // One line: time " [" LEVEL "][" pid "." file "." function "]" (" (" footprint ") ")
    // " " message "\n".
    static QString formatLine(const QDateTime& time, LogLevel level, qint32 processId,
                              const QString& file, const QString& function, const QString& message,
                              std::optional<std::uint64_t> memory);

  private:
    void appendLine(const QByteArray& line);
    void writeToDisk();
    void rotateChunk();

    int currentChunkIndex_ = 0;
    FileLogManager::Source source_;
    qint32 processId_;
    QByteArray buffer_;
    FileLogManager::Location location_;
    // Last, so that it finishes its blocks before the state they use goes away.
    SerialDispatchQueue fileQueue_{"fileLog.queue"};
};
