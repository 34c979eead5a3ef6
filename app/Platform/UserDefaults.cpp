/*
 * Each call locks one mutex around the QSettings object and the map of registered defaults, so
 * values and defaults are read and changed one call at a time. A lookup falls back from the stored
 * value to the registered default.
 */
#include "Platform/UserDefaults.h"

#include "BuildInfo.h"

#include <QSettings>

UserDefaults& UserDefaults::standard() {
    // A function-local static, built once on first use and shared by every caller.
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromUtf8(build_info::kOrganizationName),
                                            QString::fromUtf8(build_info::kDisplayName))) {}

UserDefaults::UserDefaults(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(mutex_);
    QVariant value = settings_->value(key);
    return value.isValid() ? value : registered_.value(key);
}

qint64 UserDefaults::integer(const QString& key) const {
    bool ok = false;
    // A value that does not convert, such as "abc", reads as 0, as does a missing key.
    const qint64 value = object(key).toLongLong(&ok);
    return ok ? value : 0;
}

bool UserDefaults::boolean(const QString& key) const {
    return object(key).toBool();
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    settings_->remove(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    // A key registered again takes the newer default.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

void UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}
