#pragma once

#include <QObject>

#include <optional>

// Whether the desktop asks for a dark or a light look. Sources, first that answers:
// 1. the environment variable TESSALY_APPEARANCE ("dark" or "light", any letter case),
//    which tests use to pin the look;
// 2. the desktop portal's org.freedesktop.appearance color-scheme setting (1 dark,
//    2 light, 0 no preference), followed through its change signal;
// 3. the lightness of the application palette's window colour.
// Lives on the main thread.
class SystemAppearance : public QObject {
    Q_OBJECT

  public:
    static inline const char kOverrideVariable[] = "TESSALY_APPEARANCE";

    static SystemAppearance& shared();

    // Answers from the sources above, read anew on each call (the portal value is the one
    // last received from the desktop).
    bool isDark() const;

  signals:
    // The desktop's preference changed.
    void changed();

  private slots:
    // The portal's SettingChanged(group, key, value).
    void portalSettingChanged(const class QDBusMessage& message);

  private:
    SystemAppearance();
    void askPortal();
    void takePortalValue(const class QVariant& value);
    bool eventFilter(QObject* watched, class QEvent* event) override;

    std::optional<bool> portalDark_;
};
