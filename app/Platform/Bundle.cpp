/*
 * Finds the application's resources under a root directory: string tables, images, the licence
 * text, fonts and an info dictionary. The main bundle is built once over the Qt resource root,
 * with its info taken from build constants and its language picked from the system's interface
 * languages. localizedString resolves the table file through tablePath, which prefers the language
 * folder, then reads it through a shared cache. The cache keeps one parsed table per path and
 * parses again when the file's existence, size or modification time changes.
 */
#include "Platform/Bundle.h"

#include "BuildInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <mutex>

namespace {

const QString kMainRoot = QStringLiteral(":/bundle");

// The first of the user's languages that the bundle has a folder for, else English.
QString matchUserLanguage(const QString& root) {
    for (const QString& language : QLocale::system().uiLanguages()) {
        // Only the primary subtag counts, lower-cased: "de-CH" becomes "de" and matches a
        // "de.lproj" folder.
        const QString code = language.section(QLatin1Char('-'), 0, 0).toLower();
        if (QFileInfo(root + QLatin1Char('/') + code + QStringLiteral(".lproj")).isDir())
            return code;
    }
    // English is returned even without an "en.lproj" folder; tablePath then falls back to the
    // root's table.
    return QStringLiteral("en");
}

// String tables, read once per file. Every text the screens show goes through here, and a
// refresh looks up a dozen texts: parsing the table each time made a flood of refreshes
// freeze the interface. A table file that changed on disk since it was read (a bundle
// being edited) is read again.
class StringTableCache {
  public:
    static StringTableCache& shared() {
        static StringTableCache cache;
        return cache;
    }

    // The text of `key` in the table at `path`, none when the table or the key is missing.
    std::optional<QString> text(const QString& path, const QString& key) {
        const QFileInfo file(path);
        // The stamp is taken before locking. A missing file stamps as not existing, so its empty
        // table stays cached until the file appears.
        const Stamp stamp{file.exists(), file.size(), file.lastModified()};
        std::lock_guard lock(mutex_);
        auto table = tables_.find(path);
        if (table == tables_.end() || table->stamp != stamp)
            table = tables_.insert(path, Table{stamp, read(path)});
        const auto found = table->texts.constFind(key);
        if (found == table->texts.cend()) return std::nullopt;
        // A key whose text is "" is still found and returns "", not the fallback.
        return *found;
    }

  private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    struct Table {
        Stamp stamp;
        QHash<QString, QString> texts;
    };

    static QHash<QString, QString> read(const QString& path) {
        QHash<QString, QString> texts;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return texts;
        // Malformed JSON or a non-object document gives an empty object, and non-string values are
        // skipped.
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it.value().isString()) texts.insert(it.key(), it.value().toString());
        return texts;
    }

    std::mutex mutex_;
    QHash<QString, Table> tables_;
};

}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        Bundle b(kMainRoot, {{kShortVersionKey, QString::fromLatin1(build_info::kShortVersion)},
                             {kBuildVersionKey, QString::fromLatin1(build_info::kBuildNumber)},
                             {kSourceRevisionKey, QString::fromLatin1(build_info::kSourceRevision)},
                             {kIdentifierKey, QString::fromLatin1(build_info::kBundleIdentifier)},
                             {kDisplayNameKey, QString::fromUtf8(build_info::kDisplayName)}});
        // The language is set once here, so the shared main bundle keeps it for the whole run.
        b.setPreferredLocalization(matchUserLanguage(kMainRoot));
        return b;
    }();
    return bundle;
}

Bundle::Bundle(QString root, QVariantMap info) : root_(std::move(root)), info_(std::move(info)) {}

std::optional<Bundle> Bundle::open(const QString& path) {
    // Only the directory is checked; the opened bundle has an empty info dictionary and no
    // preferred language.
    if (!QFileInfo(path).isDir()) return std::nullopt;
    return Bundle(path);
}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    QString path = root_ + QLatin1Char('/') + name;
    if (!type.isEmpty()) path += QLatin1Char('.') + type;
    return QFileInfo::exists(path) ? path : QString();
}

QString Bundle::infoString(const QString& key) const {
    const QVariant value = info_.value(key);
    // Only a value stored as text counts; a number stored under a key gives "" rather than its
    // digits.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString Bundle::tablePath(const QString& table) const {
    const QString file = table + QStringLiteral(".json");
    // For language "de" and table "Localizable": "<root>/de.lproj/Localizable.json" if it exists,
    // else "<root>/Localizable.json".
    if (!preferredLocalization_.isEmpty()) {
        const QString localized =
            root_ + QLatin1Char('/') + preferredLocalization_ + QStringLiteral(".lproj/") + file;
        if (QFileInfo::exists(localized)) return localized;
    }
    return root_ + QLatin1Char('/') + file;
}

QString Bundle::localizedString(const QString& key, const QString& value,
                                const QString& table) const {
    if (auto found = StringTableCache::shared().text(tablePath(table), key)) return *found;
    // Also reached when the table file is missing or unreadable.
    return value.isEmpty() ? key : value;
}

QString Bundle::pathForImage(const QString& name) const {
    // SVG wins when both an SVG and a PNG of that name exist.
    for (const char* type : {"svg", "png"}) {
        const QString path =
            root_ + QStringLiteral("/images/") + name + QLatin1Char('.') + QLatin1String(type);
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

std::optional<QString> Bundle::acknowledgements() const {
    // A missing resource gives an empty path, whose open fails and yields none.
    QFile file(pathForResource(QStringLiteral("Licenses"), QStringLiteral("txt")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QStringList Bundle::fontFiles() const {
    const QDir fonts(root_ + QStringLiteral("/Fonts"));
    QStringList paths;
    for (const QString& name : fonts.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}))
        paths.append(fonts.filePath(name));
    return paths;
}
