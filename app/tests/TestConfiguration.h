#pragma once

#include "Platform/Configuration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <map>

// The deployment's configuration for one test: the values, over those of the configuration
// in force before (the test program's own), are written to an INI file that TESSALY_CONFIG
// names while this object lives.
class TestConfiguration {
  public:
    explicit TestConfiguration(const std::map<QString, QString>& values)
        : previous_(qgetenv("TESSALY_CONFIG")) {
        const QString path = dir_.filePath(QStringLiteral("Configuration.ini"));
        {
            QSettings file(path, QSettings::IniFormat);
            if (!previous_.isEmpty()) {
                const QSettings base(QString::fromLocal8Bit(previous_), QSettings::IniFormat);
                for (const QString& key : base.allKeys()) file.setValue(key, base.value(key));
            }
            for (const auto& [key, value] : values) file.setValue(key, value);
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
