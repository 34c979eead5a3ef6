#pragma once

#include "Platform/UserDefaults.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// The standard user defaults outlive every case of a test program: a case that changes the
// value stored under `key` keeps one of these, which puts back what was stored when it was
// made (or nothing) when it goes.
class KeptUserDefault {
  public:
    explicit KeptUserDefault(QString key) : key_(std::move(key)) {
        if (UserDefaults::standard().hasStoredValue(key_))
            stored_ = UserDefaults::standard().object(key_);
    }
    ~KeptUserDefault() {
        if (stored_)
            UserDefaults::standard().set(key_, *stored_);
        else
            UserDefaults::standard().remove(key_);
    }
    KeptUserDefault(const KeptUserDefault&) = delete;
    KeptUserDefault& operator=(const KeptUserDefault&) = delete;

  private:
    QString key_;
    std::optional<QVariant> stored_;
};
