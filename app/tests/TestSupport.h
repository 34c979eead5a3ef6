#pragma once

#include "Common/Logging/Logger.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <ostream>

// A sink that records what reaches it, and may report each message to a callback.
class RecordingLogger final : public Logger {
  public:
    struct Entry {
        QString message;
        LogLevel level;
        QString function;
        QString file;
        std::optional<std::uint64_t> memory;
    };

    void flush() override { ++flushes; }
    void clear() override { ++clears; }
    void log(const QString& message, LogLevel level, const QString& function, const QString& file,
             qint64, std::optional<std::uint64_t> memory) override {
        std::lock_guard lock(mutex);
        entries.push_back({message, level, function, file, memory});
        if (onLog) onLog(message);
    }

    std::mutex mutex;
    std::vector<Entry> entries;
    std::function<void(const QString&)> onLog;
    int flushes = 0;
    int clears = 0;
};

// Texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
