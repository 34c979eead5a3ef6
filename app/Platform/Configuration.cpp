#include "Platform/Configuration.h"

#include <QDir>
#include <QSettings>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The default of the key named `name`, "" for a name not in the table.
QString defaultValue(const QString& name) {
    for (const ConfigurationKey& key : ConfigurationKeys::all)
        if (name == QLatin1String(key.name)) return QString::fromUtf8(key.defaultValue);
    return {};
}

// Each file of the list, most important first, then the keys' defaults.
struct Sources {
    explicit Sources(const QStringList& files) {
        for (const QString& file : files)
            layers.push_back(std::make_unique<QSettings>(file, QSettings::IniFormat));
    }

    QString value(const QString& key) const {
        for (const auto& layer : layers)
            if (const QVariant value = layer->value(key); value.isValid()) return value.toString();
        return defaultValue(key);
    }

    std::vector<std::unique_ptr<QSettings>> layers;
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
    return {base + QStringLiteral("/Vantorel/Configuration.ini"), kSystemFile};
}

QString Configuration::value(const ConfigurationKey& key) {
    const std::lock_guard lock(mutex);
    if (!sources) sources = std::make_unique<Sources>(files());
    return sources->value(QString::fromLatin1(key.name));
}

QString Configuration::valueFrom(const QStringList& files, const QString& key) {
    return Sources(files).value(key);
}

void Configuration::reload() {
    const std::lock_guard lock(mutex);
    sources.reset();
}
