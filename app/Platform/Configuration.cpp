#include "Platform/Configuration.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The text of an INI value as written after "=": surrounding blanks go; inside double
// quotes they stay. Backslash escapes (\\ \" \n \r \t \xHHHH), as QSettings writes them,
// are undone. Commas are text: an INI file written by hand holds a value, not a list.
QString valueText(QStringView written) {
    QString text;
    bool quoted = false;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QChar c = written[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (c != QLatin1Char('\\') || i + 1 == written.size()) {
            text += c;
            continue;
        }
        const QChar escaped = written[++i];
        switch (escaped.unicode()) {
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'x': {
                qsizetype end = i + 1;
                while (end < written.size() && end < i + 5 && isxdigit(written[end].unicode()))
                    ++end;
                bool ok = false;
                const uint code = written.sliced(i + 1, end - i - 1).toUInt(&ok, 16);
                if (ok) text += QChar(char16_t(code));
                i = end - 1;
                break;
            }
            default:
                text += escaped;
        }
    }
    return text;
}

// Every "Section/name" of an INI file with its value's text; empty when it cannot be read.
QHash<QString, QString> readIniFile(const QString& path) {
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return values;
    QString section;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.sliced(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString name = line.first(equals).trimmed();
        const QString key = section.isEmpty() || section == QLatin1String("General")
                                ? name
                                : section + QLatin1Char('/') + name;
        // The first one counts, as in QSettings.
        if (!values.contains(key))
            values.insert(key, valueText(QStringView(line).sliced(equals + 1).trimmed()));
    }
    return values;
}

// Each file of the list, most important first, then the key's own default.
struct Sources {
    explicit Sources(const QStringList& files) {
        for (const QString& file : files) layers.push_back(readIniFile(file));
    }

    QString value(const ConfigurationKey& key) const {
        const QString name = QString::fromLatin1(key.name);
        for (const auto& layer : layers)
            if (const auto found = layer.constFind(name); found != layer.cend()) return *found;
        return QString::fromUtf8(key.defaultValue);
    }

    std::vector<QHash<QString, QString>> layers;
};

std::mutex mutex;
std::unique_ptr<Sources> sources;

}  // namespace

QStringList Configuration::files() {
    if (const QString named = qEnvironmentVariable("TESSALY_CONFIG"); !named.isEmpty())
        return {named};
    // A relative XDG_CONFIG_HOME is to be ignored, as if it were not set.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return {base + QLatin1Char('/') + kOrganizationFolder + QStringLiteral("/Configuration.ini"),
            kSystemFile};
}

QString Configuration::value(const ConfigurationKey& key) {
    const std::lock_guard lock(mutex);
    if (!sources) sources = std::make_unique<Sources>(files());
    return sources->value(key);
}

QString Configuration::valueFrom(const QStringList& files, const ConfigurationKey& key) {
    return Sources(files).value(key);
}

void Configuration::reload() {
    const std::lock_guard lock(mutex);
    sources.reset();
}
