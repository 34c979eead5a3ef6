#pragma once

#include <QString>

#include <optional>

// Something that can describe itself to the user.
class LocalizedDescriptionProviding {
  public:
    virtual ~LocalizedDescriptionProviding() = default;
    virtual QString localizedDescription() const = 0;
};

// A DNS transport, written to JSON as its raw value.
class DNSProtocol final : public LocalizedDescriptionProviding {
  public:
    enum Value { automatic, https, tls, loxo };

    constexpr DNSProtocol(Value value) : value_(value) {}
    // Exactly "auto", "https", "tls" or "loxo", else none.
    static std::optional<DNSProtocol> fromRawValue(const QString& text);

    constexpr Value value() const { return value_; }
    QString rawValue() const;
    // The description is the raw value.
    QString description() const { return rawValue(); }
    QString localizedDescription() const override;

    // JSON form: the raw value as a JSON string.
    QByteArray toJson() const;
    static std::optional<DNSProtocol> fromJson(const QByteArray& json);

    friend constexpr bool operator==(DNSProtocol a, DNSProtocol b) { return a.value_ == b.value_; }

  private:
    Value value_;
};
