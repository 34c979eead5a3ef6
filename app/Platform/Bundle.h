#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The application's resources: string tables per language folder ("en.lproj"), images by
// name, the acknowledgements text, fonts, and the info dictionary with the version texts.
// The main bundle lives in the compiled-in Qt resources; any directory of the same layout
// can be opened as a bundle too.
class Bundle {
  public:
    static inline const QString kShortVersionKey = QStringLiteral("CFBundleShortVersionString");
    static inline const QString kBuildVersionKey = QStringLiteral("CFBundleVersion");
    static inline const QString kSourceRevisionKey = QStringLiteral("SourceRevision");
    static inline const QString kIdentifierKey = QStringLiteral("CFBundleIdentifier");
    static inline const QString kDisplayNameKey = QStringLiteral("CFBundleDisplayName");

    // The application's own bundle, with the version texts of this build.
    static const Bundle& main();

    // A bundle over the resource directory `root` with the given info dictionary.
    explicit Bundle(QString root, QVariantMap info = {});
    // The bundle at `path`, or none when no directory is there.
    static std::optional<Bundle> open(const QString& path);

    const QString& root() const { return root_; }

    // Path of resource `name`.`type` directly in the bundle, or "" when there is none.
    QString pathForResource(const QString& name, const QString& type) const;

    // The info dictionary's value for `key` when it is text, else "".
    QString infoString(const QString& key) const;
    QString shortVersion() const { return infoString(kShortVersionKey); }
    QString buildVersion() const { return infoString(kBuildVersionKey); }
    // The name the user sees ("Vantorel Tessaly" for the main bundle).
    QString displayName() const { return infoString(kDisplayNameKey); }

    // The language whose folder the lookups use; "" makes them use the bundle's own root.
    QString preferredLocalization() const { return preferredLocalization_; }
    void setPreferredLocalization(QString language) {
        preferredLocalization_ = std::move(language);
    }

    // Looks `key` up in the table `table` of the preferred language. A missing key gives
    // `value`, or the key itself when `value` is empty. Each table file is read once (again
    // only when it changes on disk).
    QString localizedString(const QString& key, const QString& value,
                            const QString& table = QStringLiteral("Localizable")) const;

    // Path of the image of that name (SVG or PNG), or "" when the bundle has none. The
    // image itself is made on the graphical side (Platform/Images.h).
    QString pathForImage(const QString& name) const;
    // The acknowledgements text, or none when the resource is missing.
    std::optional<QString> acknowledgements() const;
    // Paths of the font files in the bundle's "Fonts" folder (registered by
    // registerBundleFonts in Platform/Fonts.h).
    QStringList fontFiles() const;

  private:
    QString tablePath(const QString& table) const;

    QString root_;
    QVariantMap info_;
    QString preferredLocalization_;
};
