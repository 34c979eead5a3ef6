#include "Platform/LoginItem.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString autostartDirectory() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + QStringLiteral("/autostart");
}

// Escapes what the desktop entry format keeps special in a string value.
QString stringValue(const QString& text) {
    QString value = text;
    value.replace(u'\\', QStringLiteral("\\\\"));
    return value;
}

QString entryText(const QString& executable) {
    // TryExec lets the desktop skip the entry once the launcher is gone (a removed
    // package, a moved build tree).
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Version=1.0\n"
               "Name=%1\n"
               "TryExec=%2\n"
               "Exec=%3\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(LoginItem::kApplicationName, stringValue(executable),
             LoginItem::execValue(executable));
}

// A reverse-DNS name: letters, digits, "-" and "_" in pieces joined by single dots.
bool isBundleIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.startsWith(u'.') || identifier.endsWith(u'.') ||
        identifier.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : identifier) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        if (!allowed) return false;
    }
    return true;
}

// The first of `path` and the folders above it that another user could write to (through
// its group or as anyone, or as its owner); empty when there is none. Any such folder lets
// that user swap the launcher for a program of theirs, whether it is sticky or not.
QString writableByOthers(const QString& path) {
    QString current = path;
    while (true) {
        struct stat info {};
        if (::stat(QFile::encodeName(current).constData(), &info) != 0) return current;
        if (info.st_mode & (S_IWGRP | S_IWOTH)) return current;
        if (info.st_uid != 0 && info.st_uid != ::geteuid()) return current;
        if (current == QStringLiteral("/")) return {};
        current = QFileInfo(current).path();
    }
}

// Why the launcher at `executable` must not be started at login; empty when it may.
QString launcherRefusal(const QString& executable) {
    // A line break would end the Exec line and start another key.
    if (executable.contains(u'\n') || executable.contains(u'\r'))
        return QStringLiteral("the launcher's path holds a line break");
    if (!QDir::isAbsolutePath(executable))
        return QStringLiteral("the launcher's path is not absolute: ") + executable;
    const QFileInfo launcher(executable);
    if (!launcher.exists()) return QStringLiteral("there is no launcher at ") + executable;
    if (!launcher.isFile() || !launcher.isExecutable())
        return QStringLiteral("the launcher is not an executable file: ") + executable;
    // Both the path as named and the one its links lead to.
    for (const QString& path : {QDir::cleanPath(executable), launcher.canonicalFilePath()}) {
        if (const QString folder = writableByOthers(path); !folder.isEmpty())
            return QStringLiteral("others can write to %1, on the launcher's path %2")
                .arg(folder, executable);
    }
    return {};
}

// The application path a test set in place of the running program's; main thread.
QString& testApplicationPath() {
    static QString path;
    return path;
}

}  // namespace

QString LoginItem::entryPath(const QString& identifier) {
    return autostartDirectory() + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
}

bool LoginItem::isEnabled(const QString& identifier) {
    QFile entry(entryPath(identifier));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        const QByteArray line = entry.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // "Hidden" means deleted; desktops switch an entry off with their own key.
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

QString LoginItem::launcherIdentifier() {
    return QString::fromLatin1(build_info::kLauncherIdentifier);
}

void LoginItem::setApplicationPathForTests(const QString& applicationPath) {
    testApplicationPath() = applicationPath;
}

QString LoginItem::launcherExecutable() {
    const QFileInfo application(testApplicationPath().isEmpty()
                                    ? QCoreApplication::applicationFilePath()
                                    : testApplicationPath());
    return QDir::cleanPath(application.absolutePath() + QStringLiteral("/../libexec/") +
                           application.fileName() + QLatin1Char('/') +
                           QString::fromLatin1(build_info::kLauncherExecutableName));
}

QString LoginItem::execValue(const QString& executable) {
    // Inside double quotes the desktop entry format keeps ", `, $ and \ special; the
    // value as a whole then escapes \ once more, and "%" starts a field code.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

tarn::Expected<void, QString> LoginItem::setEnabled(const QString& identifier,
                                                    const QString& executable, bool enabled) {
    using Failure = tarn::Unexpected<QString>;
    if (!isBundleIdentifier(identifier))
        return Failure(QStringLiteral("not a bundle identifier: ") + identifier);
    const QString path = entryPath(identifier);
    if (!enabled) {
        QFile entry(path);
        if (!entry.exists() || entry.remove()) return {};
        return Failure(entry.errorString());
    }
    if (const QString refusal = launcherRefusal(executable); !refusal.isEmpty())
        return Failure(refusal);
    if (!QDir().mkpath(autostartDirectory()))
        return Failure(QStringLiteral("cannot create ") + autostartDirectory());
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly)) return Failure(entry.errorString());
    entry.write(entryText(executable).toUtf8());
    if (!entry.commit()) return Failure(entry.errorString());
    return {};
}
