/*
 * Reads the English table first, from the bundle's en.lproj or the bundle itself when that is
 * absent. The current language's lookup then gets that English text as its default.
 */
#include "Common/UI/Localization.h"

#include "Platform/Bundle.h"

QString localizedString(const QString& key) {
    return localizedString(key, Bundle::main());
}

QString localizedString(const QString& key, const Bundle& bundle) {
    const QString englishPath =
        bundle.pathForResource(QStringLiteral("en"), QStringLiteral("lproj"));
    const std::optional<Bundle> english =
        englishPath.isEmpty() ? std::nullopt : Bundle::open(englishPath);
    const QString englishValue = (english ? *english : bundle).localizedString(key, QString());
    const QString current = bundle.localizedString(key, englishValue);
    // A translation of only whitespace falls back to English too.
    return current.trimmed().isEmpty() ? englishValue : current;
}
