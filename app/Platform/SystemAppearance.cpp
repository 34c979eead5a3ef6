#include "Platform/SystemAppearance.h"

#include "Common/Logging/Log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

std::optional<bool> overrideFromEnvironment() {
    const QByteArray value = qgetenv(SystemAppearance::kOverrideVariable).trimmed().toLower();
    if (value == "dark") return true;
    if (value == "light") return false;
    return std::nullopt;
}

bool paletteIsDark() {
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The portal wraps the value in one or two variant layers, depending on its version.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

SystemAppearance& SystemAppearance::shared() {
    static SystemAppearance* instance = new SystemAppearance;  // lives as long as the process
    return *instance;
}

SystemAppearance::SystemAppearance() {
    if (qGuiApp) qGuiApp->installEventFilter(this);
    // Followed even while the environment pins the look: the pin only ranks first.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // A slot taking the whole message: a typed slot with a QDBusVariant argument only
    // connects once that type has been registered, which depends on what ran before.
    if (!bus.connect(kPortalService, kPortalPath, kSettingsInterface,
                     QStringLiteral("SettingChanged"), this,
                     SLOT(portalSettingChanged(QDBusMessage)))) {
        Log::log(QStringLiteral("Cannot follow the desktop's colour scheme: ") +
                     bus.lastError().message(),
                 LogLevel::error);
    }
    askPortal();
}

bool SystemAppearance::isDark() const {
    if (const auto pinned = overrideFromEnvironment()) return *pinned;
    if (portalDark_) return *portalDark_;
    return paletteIsDark();
}

void SystemAppearance::askPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << kAppearanceGroup << kColorSchemeKey;
    // Asked without waiting: a desktop without the portal must not hold up the start.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariant> reply = *w;
        if (reply.isError()) return;
        takePortalValue(reply.value());
    });
}

void SystemAppearance::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kAppearanceGroup &&
        arguments[1].toString() == kColorSchemeKey)
        takePortalValue(arguments[2]);
}

void SystemAppearance::takePortalValue(const QVariant& value) {
    const bool wasDark = isDark();
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok || scheme == 0 || scheme > 2) {
        portalDark_.reset();  // no preference: the palette decides
    } else {
        portalDark_ = scheme == 1;
    }
    if (isDark() != wasDark) emit changed();
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    // The palette only decides when neither the override nor the portal does.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange &&
        !overrideFromEnvironment() && !portalDark_)
        emit changed();
    return QObject::eventFilter(watched, event);
}
