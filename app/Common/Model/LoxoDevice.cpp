/*
 * Converts account devices between the daemon's JSON and LoxoDevice values, and writes a device
 * list as log text. Decoding checks each array element with decodeDevice, which needs a text id
 * and type and a boolean active and reads name and model as optional text. One bad element fails
 * the whole list. Encoding writes the keys in a fixed order, and the log form quotes and escapes
 * every text so that device strings cannot break a log line.
 */
#include "Common/Model/LoxoDevice.h"

#include "Common/Logging/LogText.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Callers check is_string first, because get<std::string> throws on another type.
QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Required text field; none when missing or not text.
std::optional<QString> requiredText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return text(*it);
}

// Optional text field: missing or null gives absent; false when of another type.
bool optionalText(const Json& object, const char* key, std::optional<QString>& out) {
    const auto it = object.find(key);
    // A null value counts as a missing key: `out` stays as it was, which for a fresh device means
    // absent.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = text(*it);
    return true;
}

std::optional<LoxoDevice> decodeDevice(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    LoxoDevice device;
    auto id = requiredText(object, "id");
    auto type = requiredText(object, "type");
    const auto active = object.find("active");
    // The device is returned only once every check has passed; a later failure throws away any
    // name or model already set.
    if (!id || !type || active == object.end() || !active->is_boolean()) return std::nullopt;
    if (!optionalText(object, "name", device.name) || !optionalText(object, "model", device.model))
        return std::nullopt;
    device.id = std::move(*id);
    device.type = std::move(*type);
    device.active = active->get<bool>();
    return device;
}

}  // namespace

QByteArray LoxoDevice::toJson() const {
    // ordered_json keeps insertion order, so the keys come out as id, type, name, model, active.
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    object["type"] = type.toStdString();
    if (name) object["name"] = name->toStdString();
    if (model) object["model"] = model->toStdString();
    object["active"] = active;
    return QByteArray::fromStdString(object.dump());
}

std::optional<std::vector<LoxoDevice>> decodeLoxoDevices(const QByteArray& json) {
    // Parsed without exceptions: malformed JSON becomes a discarded value, which is not an array,
    // so the result is none.
    const Json list = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<LoxoDevice> devices;
    devices.reserve(list.size());
    for (const Json& item : list) {
        auto device = decodeDevice(item);
        // A single bad element fails the list: an array with one valid device and one {"id": 1}
        // gives none, not one device.
        if (!device) return std::nullopt;
        devices.push_back(std::move(*device));
    }
    return devices;
}

namespace {

// Device names come from the account's other devices: the text goes to the log.
QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // For example, the name a"b becomes "a\"b" with the quotes added. Doubling the backslashes
    // first keeps a real backslash apart from an escape.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // After the backslashes are doubled, so that an escape stays unambiguous.
    return QLatin1Char('"') + escapedLogText(escaped) + QLatin1Char('"');
}

QString optionalQuoted(const std::optional<QString>& text) {
    return text ? QStringLiteral("Optional(") + quoted(*text) + QLatin1Char(')')
                : QStringLiteral("nil");
}

}  // namespace

QString description(const std::vector<LoxoDevice>& devices) {
    QStringList items;
    for (const LoxoDevice& device : devices) {
        items << QStringLiteral("LoxoDevice(id: %1, type: %2, name: %3, model: %4, active: %5)")
                     .arg(quoted(device.id), quoted(device.type), optionalQuoted(device.name),
                          optionalQuoted(device.model),
                          device.active ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // An empty list gives "[]".
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
