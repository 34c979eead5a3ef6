#include "Platform/Configuration.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <memory>
#include <mutex>

namespace {

QString deploymentFile() {
    if (const QString named = qEnvironmentVariable("TESSALY_CONFIG"); !named.isEmpty())
        return named;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    const QString user = base + QStringLiteral("/Vantorel/Configuration.ini");
    if (QFileInfo::exists(user)) return user;
    return QStringLiteral("/etc/xdg/Vantorel/Configuration.ini");
}

struct Sources {
    QSettings deployment{deploymentFile(), QSettings::IniFormat};
    QSettings builtIn{QStringLiteral(":/bundle/Configuration.ini"), QSettings::IniFormat};
};

std::mutex mutex;
std::unique_ptr<Sources> sources;

}  // namespace

QString Configuration::value(const QString& key) {
    const std::lock_guard lock(mutex);
    if (!sources) sources = std::make_unique<Sources>();
    const QVariant deployed = sources->deployment.value(key);
    return deployed.isValid() ? deployed.toString() : sources->builtIn.value(key).toString();
}

void Configuration::reload() {
    const std::lock_guard lock(mutex);
    sources.reset();
}
