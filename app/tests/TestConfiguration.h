#pragma once

#include "Platform/Configuration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <map>

// The deployment's configuration for one test: the values are written to an INI file that
// TESSALY_CONFIG names while this object lives.
class TestConfiguration {
  public:
    explicit TestConfiguration(const std::map<QString, QString>& values) {
        const QString path = dir_.filePath(QStringLiteral("Configuration.ini"));
        {
            QSettings file(path, QSettings::IniFormat);
            for (const auto& [key, value] : values) file.setValue(key, value);
        }
        qputenv("TESSALY_CONFIG", path.toUtf8());
        Configuration::reload();
    }
    ~TestConfiguration() {
        qunsetenv("TESSALY_CONFIG");
        Configuration::reload();
    }
    TestConfiguration(const TestConfiguration&) = delete;
    TestConfiguration& operator=(const TestConfiguration&) = delete;

    QString path(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};
