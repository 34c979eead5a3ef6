#include "Platform/LoginItem.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString autostartDirectory() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + QStringLiteral("/autostart");
}

QString entryText(const QString& identifier, const QString& executable) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%1\n"
               "Exec=%2\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(identifier, LoginItem::execValue(executable));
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

QString LoginItem::launcherExecutable() {
    const QFileInfo application(QCoreApplication::applicationFilePath());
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

bool LoginItem::setEnabled(const QString& identifier, const QString& executable, bool enabled,
                           QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (identifier.isEmpty() || identifier.contains(u'/') || identifier.startsWith(u'.'))
        return fail(QStringLiteral("not a bundle identifier: ") + identifier);
    const QString path = entryPath(identifier);
    if (!enabled) {
        QFile entry(path);
        if (!entry.exists() || entry.remove()) return true;
        return fail(entry.errorString());
    }
    // A line break would end the Exec line and start another key.
    if (executable.contains(u'\n') || executable.contains(u'\r'))
        return fail(QStringLiteral("the launcher's path holds a line break"));
    if (!QDir().mkpath(autostartDirectory()))
        return fail(QStringLiteral("cannot create ") + autostartDirectory());
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly)) return fail(entry.errorString());
    entry.write(entryText(identifier, executable).toUtf8());
    if (!entry.commit()) return fail(entry.errorString());
    return true;
}
