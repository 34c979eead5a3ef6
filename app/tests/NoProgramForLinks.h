#pragma once

#include <QByteArray>
#include <QDesktopServices>
#include <QTemporaryDir>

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
