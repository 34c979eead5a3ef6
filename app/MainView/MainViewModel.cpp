/*
 * Turns the bridge's cached daemon status, operation mode, account type and settings into the
 * popover's texts, colours, switch state and logo name. The member getters read the caches through
 * the service manager. The static statusTitle, statusText and logoImageName hold the tables, so a
 * given status and mode always give the same result. Settings changes pushed by the bridge are
 * queued as a notifyUpdate on this object's thread.
 */
#include "MainView/MainViewModel.h"

#include "Common/Model/OperationModes.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Localization.h"
#include "Loxo/LoxoIPC.h"

#include <algorithm>
#include <iterator>

namespace {

StatusHighlight highlight(const QString& key, std::optional<StatusColor> color) {
    // Keeps the key next to its localized text, presumably so the highlight can be found in the
    // status text by either.
    return {key, localizedString(key), color};
}

// Whether a table keyed by daemon status names each status at most once.
template <class Entry, std::size_t N>
constexpr bool namesEachStatusOnce(const Entry (&entries)[N]) {
    // A pairwise check at compile time: the static_assert on kTitles fails the build if a status
    // appears twice.
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (entries[i].status == entries[j].status) return false;
    return true;
}

}  // namespace

MainViewModel::MainViewModel(std::shared_ptr<ServiceManager> serviceManager)
    : serviceManager_(std::move(serviceManager)) {
    // The settings change on the client's thread, also when another client of the daemon
    // changed them; the views follow on the main thread.
    if (const auto bridge = serviceManager_ ? serviceManager_->loxoIPC() : nullptr)
        connect(bridge.get(), &LoxoIPC::appSettingsChanged, this, &ViewModel::notifyUpdate,
                Qt::QueuedConnection);
}

void MainViewModel::toggleConnection(bool isOn) {
    if (isOn) {
        serviceManager_->enableConnection();
    } else {
        serviceManager_->disableConnection();
    }
}

void MainViewModel::logoImage(std::function<void(QString)> completion) {
    const OperationMode mode = serviceManager_->loxoIPC()->getOperationMode();
    // Outside tunnel modes the account type does not matter: logoImageName returns before reading
    // it, so FREE is only a filler.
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
    // These are the two rows of kTitles marked tinted, so only they read the mode; any other
    // status gets a filler mode that statusTitle never uses.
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
    // Fetches only when nothing is cached; if the fetch leaves none, the switch reads off.
    if (!bridge->appSettings()) bridge->getAppSettings();
    const auto settings = bridge->appSettings();
    return settings && settings->always_on;
}

StatusColor MainViewModel::switchTint() {
    return tint(serviceManager_->loxoIPC()->getOperationMode());
}

StatusColor MainViewModel::tint(OperationMode mode) {
    // Tunnel modes are red and every other mode is blue, for the title, the switch and the
    // highlights alike.
    return isTunnelMode(mode) ? StatusColor::red : StatusColor::blue;
}

StatusTitle MainViewModel::statusTitle(DaemonStatus status, OperationMode mode) {
    // The title's key by status; a tinted title takes the mode's colour. A status the table
    // does not name waits.
    struct Title {
        DaemonStatus status;
        const char* key;
        bool tinted;
    };
    static constexpr Title kTitles[] = {
        {DAEMON_STATUS_IPC_ERROR, "status-ipc-error", false},
        {DAEMON_STATUS_CONNECTED, "status-connected", true},
        {DAEMON_STATUS_DISCONNECTED, "status-disconnected", false},
        {DAEMON_STATUS_CONNECTING, "status-connecting", false},
        {DAEMON_STATUS_DISCONNECTING, "status-disconnecting", false},
        {DAEMON_STATUS_RECONNECTING, "status-reconnecting", true},
        {DAEMON_STATUS_NO_NETWORK, "status-no-netowrk", false},  // spelt as the tables have it
        {DAEMON_STATUS_REGISTRATION_MISSING, "status-registration-missing", false},
        {DAEMON_STATUS_REGISTRATION_IN_PROGRESS, "status-registration-inprogress", false},
    };
    static_assert(namesEachStatusOnce(kTitles));
    const auto found = std::find_if(std::begin(kTitles), std::end(kTitles),
                                    [status](const Title& t) { return t.status == status; });
    // Any status missing from the table (e.g. DISABLED_FOR_WIFI) gets the untinted
    // "status-waiting" title.
    const Title title =
        found != std::end(kTitles) ? *found : Title{status, "status-waiting", false};
    const QString key = QString::fromLatin1(title.key);
    const StatusColor color = title.tinted ? tint(mode) : StatusColor::text;
    // The key stays unlocalized; only the shown text is uppercased.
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
            // A highlight with no colour is made bold by the controller but stays in the text
            // colour.
            highlights = {highlight(QStringLiteral("not-private-highlight"), std::nullopt)};
            break;
        case DAEMON_STATUS_CONNECTING:
        // Connecting and reconnecting share one text.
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
            // IPC_ERROR, DISCONNECTING, REGISTRATION_IN_PROGRESS and any other status not listed
            // get an empty text.
            return {};
    }
    return {key, localizedString(key), std::move(highlights)};
}

QString MainViewModel::logoImageName(OperationMode mode, LoxoAccountType accountType) {
    if (!isTunnelMode(mode)) return QStringLiteral("tessaly-logo");
    // Only LIMITED and UNLIMITED count as paid; FREE and any other type get the plain tunnel logo.
    const bool paid =
        accountType == LOXO_ACCOUNT_TYPE_LIMITED || accountType == LOXO_ACCOUNT_TYPE_UNLIMITED;
    return paid ? QStringLiteral("loxo-plus-logo") : QStringLiteral("loxo-logo");
}
