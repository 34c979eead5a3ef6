#include "MainView/MainViewModel.h"

#include "Common/Model/OperationModes.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Localization.h"
#include "Loxo/LoxoIPC.h"

#include <array>

namespace {

StatusHighlight highlight(const QString& key, std::optional<StatusColor> color) {
    return {key, localizedString(key), color};
}

}  // namespace

MainViewModel::MainViewModel(std::shared_ptr<ServiceManager> serviceManager)
    : serviceManager_(std::move(serviceManager)) {}

void MainViewModel::toggleConnection(bool isOn) {
    if (isOn) {
        serviceManager_->enableConnection();
    } else {
        serviceManager_->disableConnection();
    }
}

void MainViewModel::logoImage(std::function<void(QString)> completion) {
    const OperationMode mode = serviceManager_->loxoIPC()->getOperationMode();
    if (!isTunnelMode(mode)) {
        completion(logoImageName(mode, LOXO_ACCOUNT_TYPE_FREE));
        return;
    }
    serviceManager_->loxoIPC()->getAccountType(
        [mode, completion = std::move(completion)](LoxoAccountType type) {
            completion(logoImageName(mode, type));
        });
}

StatusTitle MainViewModel::statusTitle() {
    const auto& bridge = serviceManager_->loxoIPC();
    // The mode only colours the connected states; it is read only for them.
    const DaemonStatus status = bridge->daemonStatus();
    const bool coloured = status == DAEMON_STATUS_CONNECTED || status == DAEMON_STATUS_RECONNECTING;
    return statusTitle(status, coloured ? bridge->getOperationMode()
                                        : OperationMode(OPERATION_MODE_DNS_OVER_HTTPS));
}

StatusText MainViewModel::statusText() {
    const auto& bridge = serviceManager_->loxoIPC();
    const OperationMode mode = bridge->getOperationMode();
    return statusText(bridge->daemonStatus(), mode);
}

bool MainViewModel::isMainSwitchOn() {
    const auto& bridge = serviceManager_->loxoIPC();
    if (!bridge->appSettings()) bridge->getAppSettings();
    const auto settings = bridge->appSettings();
    return settings && settings->always_on;
}

StatusColor MainViewModel::switchTint() {
    return tint(serviceManager_->loxoIPC()->getOperationMode());
}

StatusColor MainViewModel::tint(OperationMode mode) {
    return isTunnelMode(mode) ? StatusColor::red : StatusColor::blue;
}

StatusTitle MainViewModel::statusTitle(DaemonStatus status, OperationMode mode) {
    // The title's key by status; a tinted title takes the mode's colour. A status past the
    // table waits.
    struct Title {
        const char* key;
        bool tinted;
    };
    static constexpr std::array<Title, 9> kTitles{{
        {"status-ipc-error", false},
        {"status-connected", true},
        {"status-disconnected", false},
        {"status-connecting", false},
        {"status-disconnecting", false},
        {"status-reconnecting", true},
        {"status-no-netowrk", false},  // spelt as the string tables have it
        {"status-registration-missing", false},
        {"status-registration-inprogress", false},
    }};
    const Title title = status < kTitles.size() ? kTitles[status] : Title{"status-waiting", false};
    const QString key = QString::fromLatin1(title.key);
    const StatusColor color = title.tinted ? tint(mode) : StatusColor::text;
    return {key, localizedString(key).toUpper(), color};
}

StatusText MainViewModel::statusText(DaemonStatus status, OperationMode mode) {
    const bool tunnel = isTunnelMode(mode);
    QString key;
    std::vector<StatusHighlight> highlights;
    switch (status) {
        case DAEMON_STATUS_REGISTRATION_MISSING:
            key = QStringLiteral("registration-not-found");
            break;
        case DAEMON_STATUS_CONNECTED:
            if (tunnel) {
                key = QStringLiteral("your-internet-is-now-private");
                highlights = {highlight(QStringLiteral("private-highlight"), StatusColor::red)};
            } else {
                key = QStringLiteral("your-dns-queries-are-private-and-faster");
                highlights = {highlight(QStringLiteral("private-highlight"), StatusColor::blue),
                              highlight(QStringLiteral("faster-highlight"), StatusColor::blue)};
            }
            break;
        case DAEMON_STATUS_DISCONNECTED:
            key = tunnel ? QStringLiteral("your-internet-is-not-private")
                         : QStringLiteral("your-dns-queries-are-not-private");
            highlights = {highlight(QStringLiteral("not-private-highlight"), std::nullopt)};
            break;
        case DAEMON_STATUS_CONNECTING:
        case DAEMON_STATUS_RECONNECTING:
            key = QStringLiteral("securing-your-connection");
            break;
        case DAEMON_STATUS_NO_NETWORK:
            key = QStringLiteral("no-internet-connection-found");
            break;
        case DAEMON_STATUS_DISABLED_FOR_WIFI:
            key = QStringLiteral("disabled-for-wifi");
            break;
        case DAEMON_STATUS_DISABLED_FOR_ETHERNET:
            key = QStringLiteral("disabled-for-ethernet");
            break;
        case DAEMON_STATUS_DISABLED_FOR_NETWORK:
            key = QStringLiteral("disabled-for-network");
            break;
        default:
            return {};
    }
    return {key, localizedString(key), std::move(highlights)};
}

QString MainViewModel::logoImageName(OperationMode mode, LoxoAccountType accountType) {
    if (!isTunnelMode(mode)) return QStringLiteral("tessaly-logo");
    const bool paid =
        accountType == LOXO_ACCOUNT_TYPE_LIMITED || accountType == LOXO_ACCOUNT_TYPE_UNLIMITED;
    return paid ? QStringLiteral("loxo-plus-logo") : QStringLiteral("loxo-logo");
}
