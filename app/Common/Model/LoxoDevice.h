#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One device of the account, as the daemon lists it.
struct LoxoDevice {
    QString id;
    QString type;
    std::optional<QString> name;
    std::optional<QString> model;
    bool active = false;

    friend bool operator==(const LoxoDevice&, const LoxoDevice&) = default;

    // JSON object with the keys in field order; "name" and "model" left out when absent.
    QByteArray toJson() const;
};

// A JSON array of device objects. Unknown keys are skipped; "name" and "model" may be
// missing or null. Any other fault (a missing "id", "type" or "active", a value of the wrong
// type, not an array) fails the whole list.
std::optional<std::vector<LoxoDevice>> decodeLoxoDevices(const QByteArray& json);

// The list as log lines show it:
// [LoxoDevice(id: "d1", type: "macos", name: Optional("Mac"), model: nil, active: true)].
QString description(const std::vector<LoxoDevice>& devices);
