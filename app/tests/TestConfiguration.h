#pragma once

#include "Platform/Configuration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// The deployment's configuration for one test: the values, over those of the configuration
// in force before (the test program's own), are written to an INI file that TESSALY_CONFIG
// names while this object lives.
class TestConfiguration {
  public:
    using Values = std::vector<std::pair<ConfigurationKey, QString>>;

    explicit TestConfiguration(const Values& values) : previous_(qgetenv("TESSALY_CONFIG")) {
        const QString path = dir_.filePath(QStringLiteral("Configuration.ini"));
        {
            QSettings file(path, QSettings::IniFormat);
            if (!previous_.isEmpty()) {
                const QString base = QString::fromLocal8Bit(previous_);
                const QSettings baseFile(base, QSettings::IniFormat);
                for (const ConfigurationKey& key : ConfigurationKeys::all)
                    if (baseFile.contains(QLatin1String(key.name)))
                        file.setValue(QLatin1String(key.name),
                                      Configuration::valueFrom({base}, key));
            }
            for (const auto& [key, value] : values) file.setValue(QLatin1String(key.name), value);
        }
        qputenv("TESSALY_CONFIG", path.toUtf8());
        Configuration::reload();
    }
    ~TestConfiguration() {
        if (previous_.isEmpty())
            qunsetenv("TESSALY_CONFIG");
        else
            qputenv("TESSALY_CONFIG", previous_);
        Configuration::reload();
    }
    TestConfiguration(const TestConfiguration&) = delete;
    TestConfiguration& operator=(const TestConfiguration&) = delete;

    QString path(const QString& name) const { return dir_.filePath(name); }

  private:
    QByteArray previous_;
    QTemporaryDir dir_;
};
