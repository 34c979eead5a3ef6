#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

// Persistent key-value settings of the application (QSettings underneath) with registered
// defaults: a registered default answers only while no value is stored under its key.
// Safe to use from any thread.
class UserDefaults {
  public:
    // The application's own settings in the user's configuration directory.
    static UserDefaults& standard();
    // Settings kept in the given INI file (used for private domains and by tests).
    explicit UserDefaults(const QString& iniFilePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    // 0 when neither a value nor a default exists or it is not a number.
    qint64 integer(const QString& key) const;
    bool boolean(const QString& key) const;
    // True when a value is stored (registered defaults do not count).
    bool hasStoredValue(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void registerDefaults(const QVariantMap& defaults);
    // Writes pending changes to disk.
    void synchronize();

  private:
    UserDefaults();

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};
