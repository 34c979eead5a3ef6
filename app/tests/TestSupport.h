#pragma once

#include "Common/Logging/Logger.h"

#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// While it lives, the desktop has no program that opens links: no handler of this program,
// no browser named by the environment and nothing on the PATH.
class NoProgramForLinks {
  public:
    NoProgramForLinks() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qputenv("PATH", empty_.path().toUtf8());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~NoProgramForLinks() {
        restore("PATH", path_);
        restore("BROWSER", browser_);
        restore("DEFAULT_BROWSER", defaultBrowser_);
    }
    NoProgramForLinks(const NoProgramForLinks&) = delete;
    NoProgramForLinks& operator=(const NoProgramForLinks&) = delete;

  private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QByteArray path_ = qgetenv("PATH");
    QByteArray browser_ = qgetenv("BROWSER");
    QByteArray defaultBrowser_ = qgetenv("DEFAULT_BROWSER");
    QTemporaryDir empty_;
};
