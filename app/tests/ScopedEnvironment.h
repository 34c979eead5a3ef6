#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// Sets (or, with no value, unsets) environment variables while it lives, and puts back what
// they were when it goes: the environment outlives every case of a test program.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::map<const char*, std::optional<QString>>& values) {
        for (const auto& [name, value] : values) {
            saved_[name] = qEnvironmentVariableIsSet(name)
                               ? std::optional<QByteArray>(qgetenv(name))
                               : std::nullopt;
            if (value)
                qputenv(name, value->toUtf8());
            else
                qunsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::map<const char*, std::optional<QByteArray>> saved_;
};
