#pragma once

#include "Common/Logging/Logger.h"

#include <QMetaMethod>
#include <QObject>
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

// How many connections `signal` of `sender` has now, by QObject's own count. QObject keeps
// that count to its subclasses; the member pointer taken through one reaches any object.
template <class Sender, class Signal>
int receiverCount(const Sender& sender, Signal signal) {
    struct Counting : QObject {
        using QObject::receivers;
    };
    const QByteArray signature = '2' + QMetaMethod::fromSignal(signal).methodSignature();
    return (static_cast<const QObject&>(sender).*(&Counting::receivers))(signature.constData());
}

// Texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
