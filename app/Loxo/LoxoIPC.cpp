/*
 * Carries the application's requests to the daemon through the client library's flat ipc_*
 * functions. Each request wraps its completion in a CallbackWrapper, registers it in
 * libraryReferences_ to get a context pointer, and hands both to the library under clientMutex_. A
 * static trampoline later turns the context back into the wrapper and runs the completion on the
 * client's thread. Completions hold the bridge weakly and update the settings, account and status
 * caches under mutex_. Settings requests are numbered, so getAppSettings() can skip waiting behind
 * an overdue one and refreshAppSettings() keeps one request in flight. Until setup(), and after
 * dispose(), requests fail at once.
 */
#include "Loxo/LoxoIPC.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Common/Model/DaemonEnumTexts.h"
#include "Common/Model/OperationModes.h"
#include "Loxo/LoxoIPCError.h"
#include "Platform/Dispatch.h"

#include <QByteArray>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <utility>

namespace {

// This is the longest time getAppSettings() blocks its caller. The log line there spells the value
// out as 2.0 secs, so the two change together.
constexpr std::chrono::milliseconds kSettingsTimeout{2000};

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusText(IpcStatus status) {
    return describeIpcStatus(status);
}

// 8-4-4-4-12 hexadecimal digits, lower case.
QString uuidText(const std::uint8_t (&bytes)[16]) {
    // QUuid::fromRfc4122 reads the 16 bytes in the order they are stored, so the text shows them
    // first to last.
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return QUuid::fromRfc4122(raw).toString(QUuid::WithoutBraces);
}

}  // namespace

bool isRegistrationChanging(DaemonStatus status) {
    return status == DAEMON_STATUS_REGISTRATION_MISSING ||
           status == DAEMON_STATUS_REGISTRATION_IN_PROGRESS;
}

const std::shared_ptr<LoxoIPC>& LoxoIPC::shared() {
    // Never destroyed: the connection ends with the process.
    static const auto* bridge = new std::shared_ptr<LoxoIPC>(create());
    return *bridge;
}

namespace {

// Every bridge made, for disposeAll().
std::mutex gBridgesMutex;
// Weak, so that this list alone never keeps a bridge alive. Expired entries are pruned in
// create().
std::vector<std::weak_ptr<LoxoIPC>> gBridges;

}  // namespace

std::shared_ptr<LoxoIPC> LoxoIPC::create() {
    // The constructor is private, which std::make_shared cannot reach, so the bridge is made with
    // new and adopted.
    auto bridge = std::shared_ptr<LoxoIPC>(new LoxoIPC);
    std::lock_guard lock(gBridgesMutex);
    // Pruning on each creation bounds the vector by the bridges alive plus those dropped since the
    // last create().
    std::erase_if(gBridges, [](const std::weak_ptr<LoxoIPC>& gone) { return gone.expired(); });
    gBridges.push_back(bridge);
    return bridge;
}

void LoxoIPC::dispose() {
    Client client;
    {
        std::lock_guard lock(clientMutex_);
        // Moving the client out under the lock makes later request() calls see null and fail at
        // once. The handle is disposed when `client` leaves this scope.
        client = std::move(ipcClient_);
    }
    // Outside the lock: a callback that is running may make a request, which takes it.
}

void LoxoIPC::disposeAll() {
    std::vector<std::shared_ptr<LoxoIPC>> alive;
    {
        std::lock_guard lock(gBridgesMutex);
        // Strong references are copied out first. So dispose() runs without gBridgesMutex held,
        // and no bridge can be destroyed in the middle of the loop.
        for (const auto& bridge : gBridges)
            if (auto strong = bridge.lock()) alive.push_back(std::move(strong));
    }
    for (const auto& bridge : alive) bridge->dispose();
}

std::optional<AppSettings> LoxoIPC::appSettings() const {
    std::lock_guard lock(mutex_);
    return appSettings_;
}

std::optional<Account> LoxoIPC::loxoAccount() const {
    std::lock_guard lock(mutex_);
    return loxoAccount_;
}

DaemonStatus LoxoIPC::daemonStatus() const {
    std::lock_guard lock(mutex_);
    return daemonStatus_;
}

QMetaObject::Connection LoxoIPC::addAppSettingsObserver(const QObject* receiver,
                                                        Observer observer) {
    return connect(this, &LoxoIPC::appSettingsChanged, receiver, std::move(observer),
                   Qt::DirectConnection);
}

void LoxoIPC::storeAppSettings(const AppSettings& settings) {
    {
        std::lock_guard lock(mutex_);
        appSettings_ = settings;
    }
    emit appSettingsChanged();  // outside the lock: observers read the settings
}

void LoxoIPC::updateAppSettings(const std::function<void(AppSettings&)>& change) {
    {
        std::lock_guard lock(mutex_);
        // The change is applied in place under mutex_, so readers get either the old or the new
        // copy. The signal is emitted even when nothing was cached and `change` did not run.
        if (appSettings_) change(*appSettings_);
    }
    emit appSettingsChanged();
}

void LoxoIPC::storeAccount(const Account& account) {
    std::lock_guard lock(mutex_);
    loxoAccount_ = account;
}

void LoxoIPC::forgetAccount() {
    std::lock_guard lock(mutex_);
    loxoAccount_.reset();
}

void LoxoIPC::storeDaemonStatus(DaemonStatus status) {
    std::lock_guard lock(mutex_);
    daemonStatus_ = status;
    // A refresh in flight is lost with the connection: its answer never comes.
    if (status == DAEMON_STATUS_IPC_ERROR) refreshInFlight_ = refreshAgain_ = false;
}

template <class T, class Send>
void LoxoIPC::request(const char* flatFunction, typename CallbackWrapper<T>::Callback callback,
                      Send&& send) {
    auto wrapper = std::make_shared<CallbackWrapper<T>>(std::move(callback));
    {
        // The client is checked and the request handed over under one lock. So dispose() cannot
        // take the handle between the check and the call.
        std::lock_guard lock(clientMutex_);
        if (ipcClient_) {
            send(ipcClient_.get(), libraryReferences_.retain(std::move(wrapper)));
            return;
        }
    }
    Log::error(logError(LoxoIPCError::invalidIPCObject),
               QStringLiteral("Not calling %1()").arg(QLatin1String(flatFunction)));
    // Without a client the completion runs here, synchronously on the caller's thread, before
    // request() returns. getAppSettings() then finds its semaphore already signalled and returns
    // without waiting.
    wrapper->callback(IPC_STATUS_CRITICAL_ERROR, std::nullopt);
}

void LoxoIPC::noValueCallback(IpcStatus status, void* context) {
    // One-shot answers release the library's reference, so the wrapper is destroyed when this call
    // ends.
    LibraryReferences::release<NoValue>(context)->callback(status, std::nullopt);
}

void LoxoIPC::daemonStatusCallback(DaemonStatus status, void* context) {
    // The status handler is called for every pushed status, so its reference is only borrowed and
    // stays registered until the registry goes. A pushed status carries no IPC status, so success
    // is passed.
    LibraryReferences::borrow<DaemonStatus>(context)->callback(IPC_STATUS_SUCCESS, status);
}

void LoxoIPC::appSettingsCallback(IpcStatus status, AppSettings settings, void* context) {
    LibraryReferences::release<AppSettings>(context)->callback(status, settings);
}

void LoxoIPC::accountDataCallback(IpcStatus status, Account account, void* context) {
    LibraryReferences::release<Account>(context)->callback(status, account);
}

void LoxoIPC::accountDevicesCallback(IpcStatus status, const char* text, void* context) {
    // A null text becomes an empty optional. A non-null pointer is passed on as is, not copied, so
    // the completion must finish with it before returning.
    std::optional<const char*> value;
    if (text) value = text;
    LibraryReferences::release<const char*>(context)->callback(status, value);
}

bool LoxoIPC::setup() {
    dispose();  // the client of an earlier setup, outside the lock
    Client created(ipc_create());
    const bool made = created != nullptr;
    {
        std::lock_guard lock(clientMutex_);
        // Installed before the requests below, which reach the daemon only through ipcClient_.
        ipcClient_ = std::move(created);
    }
    // Without a client or an answer no status will ever be pushed: the daemon cannot be
    // reached, and the state says so to whoever shows it.
    if (!made) {
        Log::error(logError(LoxoIPCError::invalidIPCObject),
                   QStringLiteral("ipc_create() returned nil."));
        storeDaemonStatus(DAEMON_STATUS_IPC_ERROR);
        return false;
    }
    // Blocks for up to kSettingsTimeout. A timed-out or failed request leaves the cache empty and
    // fails setup, though a late answer may still fill the cache afterwards.
    getAppSettings();
    const auto settings = appSettings();
    if (!settings) {
        Log::info(QStringLiteral("getAppSettings() failed."));
        storeDaemonStatus(DAEMON_STATUS_IPC_ERROR);
        return false;
    }
    // Outside the tunnel modes the account is not fetched here; setOperationMode() fetches it when
    // switching to a tunnel mode with none cached.
    if (isTunnelMode(settings->operation_mode)) getLoxoAccountData();

    auto handler = std::make_shared<CallbackWrapper<DaemonStatus>>(
        [weakSelf = weak_from_this()](IpcStatus, std::optional<DaemonStatus> status) {
            if (!status) return;
            Log::info(QStringLiteral("Current daemon status: ") + describeDaemonStatus(*status));
            if (const auto self = weakSelf.lock()) {
                // The account is dropped before the status is stored and emitted. So a receiver
                // reacting to the new status never reads the account of a registration that is
                // gone.
                if (isRegistrationChanging(*status)) self->forgetAccount();
                self->storeDaemonStatus(*status);
                emit self->daemonStatusChanged(*status);
            }
        });
    {
        std::lock_guard lock(clientMutex_);
        if (!ipcClient_) return false;  // disposed meanwhile
        ipc_set_status_callback(ipcClient_.get(), daemonStatusCallback,
                                libraryReferences_.retain(std::move(handler)));
    }
    // The handler is installed first, so the status this request makes the daemon push reaches it.
    askForDaemonStatus();
    return true;
}

void LoxoIPC::askForDaemonStatus() {
    // The status itself comes through the status handler.
    request<NoValue>(
        "ipc_get_daemon_status", [](IpcStatus, std::optional<NoValue>) {},
        [](IpcClientHandle* client, void* context) {
            ipc_get_daemon_status(client, noValueCallback, context);
        });
}

void LoxoIPC::connectTunnel() {
    setAlwaysOn(true, std::source_location::current());
}

void LoxoIPC::disconnectTunnel() {
    setAlwaysOn(false, std::source_location::current());
}

void LoxoIPC::setAlwaysOn(bool on, const std::source_location& where) {
    const auto settings = appSettings();
    // Logs the cached value as Optional(true) or Optional(false), or as nil when no settings are
    // cached.
    const QString current = settings
                                ? QStringLiteral("Optional(%1)").arg(boolText(settings->always_on))
                                : QStringLiteral("nil");
    Log::info(QStringLiteral("Setting ipc_set_always_on to %1, current value: %2")
                  .arg(boolText(on), current),
              where);
    request<NoValue>(
        "ipc_set_always_on",
        [weakSelf = weak_from_this(), on, where](IpcStatus status, std::optional<NoValue>) {
            // Only the line for false ends with a full stop.
            Log::info(
                QStringLiteral("Called ipc_set_always_on(%1) callback with status: %2%3")
                    .arg(boolText(on), statusText(status), on ? QString() : QStringLiteral(".")),
                where);
            // On success the cache is patched locally instead of being fetched again, which also
            // runs the settings observers. A failure leaves the cache as it was.
            if (status != IPC_STATUS_SUCCESS) return;
            if (const auto self = weakSelf.lock())
                self->updateAppSettings([on](AppSettings& s) { s.always_on = on; });
        },
        [on](IpcClientHandle* client, void* context) {
            ipc_set_always_on(client, on, noValueCallback, context);
        });
}

void LoxoIPC::createNewRegistration(std::function<void(bool)> completion) {
    Log::info(QStringLiteral("Creating new registration."));
    request<NoValue>(
        "ipc_new_registration",
        [weakSelf = weak_from_this(), completion = std::move(completion)](IpcStatus status,
                                                                          std::optional<NoValue>) {
            Log::info(QStringLiteral("Called ipc_new_registration() callback with status: ") +
                      statusText(status));
            if (const auto self = weakSelf.lock()) {
                // The account held names the registration replaced: it is fetched anew.
                if (status == IPC_STATUS_SUCCESS) {
                    self->forgetAccount();
                    self->getLoxoAccountData();
                }
                // Asked for on failure too, so the status handler reports whatever state the
                // attempt left.
                self->askForDaemonStatus();
            }
            // The completion runs even when the bridge is gone, reporting only the daemon's
            // answer.
            if (completion) completion(status == IPC_STATUS_SUCCESS);
        },
        [](IpcClientHandle* client, void* context) {
            ipc_new_registration(client, noValueCallback, context);
        });
}

OperationMode LoxoIPC::getOperationMode() {
    // Blocks up to kSettingsTimeout when nothing is cached. If settings are still missing, for
    // instance with no client at all, DNS over HTTPS is reported.
    if (!appSettings()) getAppSettings();
    const auto settings = appSettings();
    const OperationMode mode =
        settings ? settings->operation_mode : OperationMode(OPERATION_MODE_DNS_OVER_HTTPS);
    Log::info(QStringLiteral("Current operation mode: ") + describeOperationMode(mode) +
              QLatin1Char('.'));
    return mode;
}

void LoxoIPC::setOperationMode(OperationMode mode, std::function<void(bool)> completion) {
    const QString modeText = describeOperationMode(mode) + QLatin1Char('.');
    Log::info(QStringLiteral("Setting operation mode to ") + modeText);
    request<NoValue>(
        "ipc_set_mode",
        [weakSelf = weak_from_this(), mode, modeText, completion = std::move(completion)](
            IpcStatus status, std::optional<NoValue>) {
            Log::info(QStringLiteral("Called ipc_set_mode() callback with status: ") +
                      statusText(status) + QLatin1Char('.'));
            if (status != IPC_STATUS_SUCCESS) {
                Log::info(QStringLiteral("Failed setting operation mode to ") + modeText);
                if (completion) completion(false);
                return;
            }
            Log::info(QStringLiteral("Set operation mode to ") + modeText);
            if (const auto self = weakSelf.lock()) {
                // The cached mode is patched locally. An account is fetched only when the new mode
                // is a tunnel mode and none is cached, so switching between tunnel modes does not
                // fetch it again.
                self->updateAppSettings([mode](AppSettings& s) { s.operation_mode = mode; });
                if (isTunnelMode(mode) && !self->loxoAccount()) self->getLoxoAccountData();
            }
            // Runs after the cache update, so a completion that reads the cached mode sees the new
            // one while the bridge lives.
            if (completion) completion(true);
        },
        [mode](IpcClientHandle* client, void* context) {
            ipc_set_mode(client, mode, noValueCallback, context);
        });
}

void LoxoIPC::getAccountDevices(std::function<void(std::vector<LoxoDevice>)> completion) {
    Log::info(QStringLiteral("Getting loxo account devices."));
    request<const char*>(
        "ipc_get_devices",
        [completion = std::move(completion)](IpcStatus status, std::optional<const char*> text) {
            Log::info(QStringLiteral("Called ipc_get_devices() callback with status: ") +
                      statusText(status) + QLatin1Char('.'));
            // A failure status, a null text or an undecodable text each yield an empty list. Only
            // decoded devices are logged.
            std::vector<LoxoDevice> devices;
            if (status == IPC_STATUS_SUCCESS && text) {
                // The text is the library's, valid only during this call.
                if (auto decoded = decodeLoxoDevices(QByteArray(*text))) {
                    devices = std::move(*decoded);
                    Log::info(QStringLiteral("Loxo account devices: ") + description(devices) +
                              QLatin1Char('.'));
                }
            }
            if (completion) completion(std::move(devices));
        },
        [](IpcClientHandle* client, void* context) {
            ipc_get_devices(client, accountDevicesCallback, context);
        });
}

void LoxoIPC::getAccountType(std::function<void(LoxoAccountType)> completion) {
    Log::info(QStringLiteral("Getting loxo account type."));
    if (const auto account = loxoAccount()) {
        Log::info(QStringLiteral("Current loxo account type: ") +
                  describeLoxoAccountType(account->account_type));
        if (completion) completion(account->account_type);
        return;
    }
    // Here the completion runs on the client's thread, unlike the cached path. A failed fetch or a
    // bridge that is gone gives the free type.
    getLoxoAccountData([weakSelf = weak_from_this(), completion = std::move(completion)] {
        const auto self = weakSelf.lock();
        const auto account = self ? self->loxoAccount() : std::nullopt;
        const LoxoAccountType type =
            account ? account->account_type : LoxoAccountType(LOXO_ACCOUNT_TYPE_FREE);
        Log::info(QStringLiteral("Current loxo account type: ") + describeLoxoAccountType(type));
        if (completion) completion(type);
    });
}

std::uint64_t LoxoIPC::requestAppSettings(std::function<void()> answered) {
    Log::info(QStringLiteral("Calling ipc_get_settings()."));
    // The number is taken under mutex_ before the request is sent, so numbers follow the order of
    // the calls: 1, 2, 3 and on.
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++settingsRequestsSent_;
    }
    request<AppSettings>(
        "ipc_get_settings",
        [weakSelf = weak_from_this(), answered = std::move(answered), number](
            IpcStatus status, std::optional<AppSettings> settings) {
            Log::info(QStringLiteral("Called ipc_get_settings() callback with status: ") +
                      statusText(status));
            if (const auto self = weakSelf.lock()) {
                if (status == IPC_STATUS_SUCCESS && settings) self->storeAppSettings(*settings);
                // The request counts as answered even on failure, so a failing daemon clears the
                // overdue state just as a working one does. The cache then keeps the older
                // settings.
                self->settingsRequestAnswered(number);
            }
            // Runs whenever an answer comes, even when the bridge is gone, so a waiting
            // getAppSettings() is woken.
            answered();
        },
        [](IpcClientHandle* client, void* context) {
            ipc_get_settings(client, appSettingsCallback, context);
        });
    return number;
}

void LoxoIPC::getAppSettings() {
    // Shared with the completion, so that a late answer signals a live semaphore.
    const auto answered = std::make_shared<DispatchSemaphore>(0);
    bool wait = true;
    {
        std::lock_guard lock(mutex_);
        // Waits unless a timed-out request is still unanswered. Example: request 3 timed out with
        // 2 answered, so overdue is 3. The next call finds 3 <= 2 false and sends request 4
        // without waiting. Once 3 or 4 is answered, answered reaches at least 3 and calls wait
        // again.
        wait = settingsRequestOverdue_ <= settingsRequestsAnswered_;
    }
    // Sent even when not waiting, so this newer request can still fill the cache.
    const std::uint64_t number = requestAppSettings([answered] { answered->signal(); });
    if (!wait) {
        Log::info(
            QStringLiteral("Not waiting for App Settings: an earlier request is unanswered."));
        return;
    }
    if (answered->wait(kSettingsTimeout)) return;
    Log::info(QStringLiteral("Failed to get App Settings for more than 2.0secs."));
    std::lock_guard lock(mutex_);
    // Checked again under the lock, because the answer may have arrived between the timeout and
    // here; then nothing is marked overdue.
    if (settingsRequestsAnswered_ < number) settingsRequestOverdue_ = number;
}

void LoxoIPC::refreshAppSettings() {
    {
        std::lock_guard lock(mutex_);
        // Nothing is asked while the daemon is unreachable. storeDaemonStatus() cleared the flags
        // on that status, so a later different status lets refreshing start afresh.
        if (daemonStatus_ == DAEMON_STATUS_IPC_ERROR) return;
        if (refreshInFlight_) {
            // Only a flag is set, so any number of calls meanwhile produce one follow-up request.
            // Example: calls B and C arriving while A is in flight lead to A, then a single
            // request after A's answer.
            refreshAgain_ = true;
            return;
        }
        refreshInFlight_ = true;
    }
    requestAppSettings([weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (!self) return;
        bool again = false;
        {
            std::lock_guard lock(self->mutex_);
            self->refreshInFlight_ = false;
            again = std::exchange(self->refreshAgain_, false);
        }
        // Sent after the lock is released, since refreshAppSettings() takes mutex_ itself and
        // checks the daemon status again.
        if (again) self->refreshAppSettings();
    });
}

void LoxoIPC::settingsRequestAnswered(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    // max keeps the highest number when answers arrive out of order. Answering 4 and then 3 leaves
    // 4, which also covers an overdue 3.
    settingsRequestsAnswered_ = std::max(settingsRequestsAnswered_, number);
}

void LoxoIPC::getLoxoAccountData(std::function<void()> completion) {
    Log::info(QStringLiteral("Calling ipc_get_account()."));
    request<Account>(
        "ipc_get_account",
        [weakSelf = weak_from_this(), completion = std::move(completion)](
            IpcStatus status, std::optional<Account> account) {
            Log::info(QStringLiteral("Called ipc_get_account() callback with status: ") +
                      statusText(status));
            // A failed fetch keeps the cached account. The completion runs either way, also when
            // the bridge is gone.
            if (status == IPC_STATUS_SUCCESS && account) {
                if (const auto self = weakSelf.lock()) self->storeAccount(*account);
            }
            if (completion) completion();
        },
        [](IpcClientHandle* client, void* context) {
            ipc_get_account(client, accountDataCallback, context);
        });
}

QMetaObject::Connection LoxoIPC::followDaemonStatus(QObject* receiver,
                                                    std::function<void(DaemonStatus)> react) {
    // The status comes on the client's thread; only the main queue looks at `receiver`.
    return connect(
        this, &LoxoIPC::daemonStatusChanged, receiver,
        [receiver = QPointer(receiver), react = std::move(react)](DaemonStatus status) {
            // The QPointer is checked on the main queue when the call runs, so a receiver
            // destroyed between emit and then is skipped. `react` is copied into each queued call.
            DispatchQueue::main().async([receiver, react, status] {
                if (receiver) react(status);
            });
        },
        Qt::DirectConnection);
}

void LoxoIPC::getAccountID(std::function<void(QString)> completion) {
    Log::info(QStringLiteral("Getting loxo account id."));
    auto readAccount = [weakSelf = weak_from_this(), completion = std::move(completion)] {
        QString result;
        if (const auto self = weakSelf.lock()) {
            // uuidText gives lower case, so the account id is upper-cased here. No account leaves
            // the result empty.
            if (const auto account = self->loxoAccount()) result = uuidText(account->id).toUpper();
        }
        Log::info(QStringLiteral("Current loxo account id: ") + escapedLogText(result) +
                  QLatin1Char('.'));
        if (completion) completion(result);
    };
    // With an account cached, readAccount runs at once on the calling thread; otherwise it runs
    // after the fetch, on the client's thread.
    if (loxoAccount())
        readAccount();
    else
        getLoxoAccountData(std::move(readAccount));
}

void LoxoIPC::getRegistrationId(std::function<void(QString)> completion) {
    Log::info(QStringLiteral("Getting loxo registration id."));
    auto readAccount = [weakSelf = weak_from_this(), completion = std::move(completion)] {
        const auto self = weakSelf.lock();
        const auto account = self ? self->loxoAccount() : std::nullopt;
        // Nothing is logged when no account is known. The registration id stays in lower case, as
        // uuidText gives it.
        if (!account) {
            if (completion) completion(QString());
            return;
        }
        const QString result = uuidText(account->registration);
        Log::info(QStringLiteral("Loxo registration id: ") + escapedLogText(result));
        if (completion) completion(result);
    };
    if (loxoAccount())
        readAccount();
    else
        getLoxoAccountData(std::move(readAccount));
}
