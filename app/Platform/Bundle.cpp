#include "Platform/Bundle.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

const QString kMainRoot = QStringLiteral(":/bundle");

// The first of the user's languages that the bundle has a folder for, else English.
QString matchUserLanguage(const QString& root) {
    for (const QString& language : QLocale::system().uiLanguages()) {
        const QString code = language.section(QLatin1Char('-'), 0, 0).toLower();
        if (QFileInfo(root + QLatin1Char('/') + code + QStringLiteral(".lproj")).isDir())
            return code;
    }
    return QStringLiteral("en");
}

}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        Bundle b(kMainRoot, {{kShortVersionKey, QString::fromLatin1(build_info::kShortVersion)},
                             {kBuildVersionKey, QString::fromLatin1(build_info::kBuildNumber)},
                             {kSourceRevisionKey, QString::fromLatin1(build_info::kSourceRevision)},
                             {kIdentifierKey, QString::fromLatin1(build_info::kBundleIdentifier)},
                             {kDisplayNameKey, QString::fromUtf8(build_info::kDisplayName)}});
        b.setPreferredLocalization(matchUserLanguage(kMainRoot));
        return b;
    }();
    return bundle;
}

Bundle::Bundle(QString root, QVariantMap info) : root_(std::move(root)), info_(std::move(info)) {}

std::optional<Bundle> Bundle::open(const QString& path) {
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
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString Bundle::tablePath(const QString& table) const {
    const QString file = table + QStringLiteral(".json");
    if (!preferredLocalization_.isEmpty()) {
        const QString localized =
            root_ + QLatin1Char('/') + preferredLocalization_ + QStringLiteral(".lproj/") + file;
        if (QFileInfo::exists(localized)) return localized;
    }
    return root_ + QLatin1Char('/') + file;
}

QString Bundle::localizedString(const QString& key, const QString& value,
                                const QString& table) const {
    QFile file(tablePath(table));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonValue found = QJsonDocument::fromJson(file.readAll()).object().value(key);
        if (found.isString()) return found.toString();
    }
    return value.isEmpty() ? key : value;
}

QString Bundle::pathForImage(const QString& name) const {
    for (const char* type : {"svg", "png"}) {
        const QString path =
            root_ + QStringLiteral("/images/") + name + QLatin1Char('.') + QLatin1String(type);
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

std::optional<QString> Bundle::acknowledgements() const {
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
