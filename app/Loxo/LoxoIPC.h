#pragma once

#include "Common/Model/LoxoDevice.h"
#include "Loxo/CallbackWrapper.h"

#include <loxo/ipc.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <vector>

// Whether the daemon's `status` says this device has no registration or is being given a
// new one: an account known from before names a registration that is gone.
bool isRegistrationChanging(DaemonStatus status);

// The application's route to the daemon, over the client library's flat interface. It
// keeps the daemon's last settings, account and status and offers one operation per
// request the application makes. Requests only queue and return at once; their
// completions run on the client's thread. Only getAppSettings() waits for the daemon.
//
// The cached values are written on the client's thread and read anywhere: every accessor
// returns a whole copy.
class LoxoIPC : public QObject, public std::enable_shared_from_this<LoxoIPC> {
    Q_OBJECT

  public:
    using Observer = std::function<void()>;

    // The application's one bridge, created on first use and kept for the life of the
    // process.
    static const std::shared_ptr<LoxoIPC>& shared();
    // A bridge of its own, without a client until setup().
    static std::shared_ptr<LoxoIPC> create();
    // Disposes the client, if there is one.
    ~LoxoIPC() override = default;

    // Ends the client: waits for a callback running on the client's thread, and from then
    // on none runs; later requests fail at once as without a client. A later setup()
    // makes a new one.
    void dispose();
    // Ends the client of every bridge alive. The program calls it before its application
    // object goes, so that nothing of ours runs on a client's thread while the process
    // ends.
    static void disposeAll();

    std::optional<AppSettings> appSettings() const;
    std::optional<Account> loxoAccount() const;
    DaemonStatus daemonStatus() const;
    // Calls `observer` after every change of the cached settings, in the order added, on
    // the thread that changed them (a direct connection to appSettingsChanged()). The
    // connection ends when `receiver` is destroyed; the observer must not rely on
    // `receiver` itself, which the main thread may be destroying meanwhile.
    QMetaObject::Connection addAppSettingsObserver(const QObject* receiver, Observer observer);
    // Calls `react` on the main queue with every status the daemon reports from now on,
    // while `receiver` exists.
    QMetaObject::Connection followDaemonStatus(QObject* receiver,
                                               std::function<void(DaemonStatus)> react);

    // Connects to the daemon, waits for its settings, fetches the account in the tunnel
    // modes and installs the status handler, which caches each pushed status and emits
    // daemonStatusChanged() on the client's thread. A status that says the registration is
    // gone or being replaced, by whichever client, drops the cached account first. False when no
    // client could be created or no settings came; it is not retried.
    bool setup();

    void connectTunnel();
    void disconnectTunnel();
    // Asks for a registration, then for the daemon status whatever the outcome. A new
    // registration replaces the cached account, which is fetched again.
    void createNewRegistration(std::function<void(bool)> completion);
    // The cached mode; with none cached it asks the daemon first (see getAppSettings).
    OperationMode getOperationMode();
    void setOperationMode(OperationMode mode, std::function<void(bool)> completion);
    // Empty on any failure.
    void getAccountDevices(std::function<void(std::vector<LoxoDevice>)> completion);
    // From the cached account when there is one (the completion then runs at once, on
    // the calling thread), otherwise after asking for it; free when none came.
    void getAccountType(std::function<void(LoxoAccountType)> completion);
    // Asks for the settings and waits up to 2.0 s for them; the cache holds them when
    // they came. While a request that timed out is still unanswered, the next calls ask
    // again without waiting, so one screen update never stalls more than once on a
    // silent daemon. Must not be called on the client's thread.
    void getAppSettings();
    // Asks for the settings without waiting: the answer replaces the cache and runs the
    // observers. While one such request is unanswered a further call only marks that
    // another is to follow its answer, so a flood of calls keeps one request in flight and
    // the last answer is never older than the last call. Nothing is asked while the
    // cached status says the daemon cannot be reached (a request on a closed client would
    // only report that again).
    void refreshAppSettings();
    // Refreshes the cached account; the completion runs on success and failure alike.
    void getLoxoAccountData(std::function<void()> completion = {});
    // The account id in upper case, the registration id in lower case; empty texts when
    // no account is known. Like getAccountType, at once when an account is cached.
    void getAccountID(std::function<void(QString)> completion);
    void getRegistrationId(std::function<void(QString)> completion);

  signals:
    // The cached settings were stored or changed; emitted on the thread that did it.
    void appSettingsChanged();
    // The daemon pushed `status`, now cached; emitted on the client's thread, so a
    // receiver connects directly (Qt::DirectConnection) and hops to its own thread.
    void daemonStatusChanged(DaemonStatus status);

  private:
    LoxoIPC() = default;

    struct ClientDisposer {
        void operator()(IpcClientHandle* client) const { ipc_dispose(client); }
    };

    // The body of connectTunnel() and disconnectTunnel(), logging as its caller.
    void setAlwaysOn(bool on, const std::source_location& where);
    void askForDaemonStatus();
    void settingsRequestAnswered(std::uint64_t number);
    // Sends get_settings; the answer is cached, then `answered` runs. Returns its number.
    std::uint64_t requestAppSettings(std::function<void()> answered);

    // Caching; the settings are followed by appSettingsChanged().
    void storeAppSettings(const AppSettings& settings);
    void updateAppSettings(const std::function<void(AppSettings&)>& change);
    void storeAccount(const Account& account);
    void forgetAccount();
    void storeDaemonStatus(DaemonStatus status);

    // Wraps `callback` and calls `send(client, context)`. Without a client the callback
    // runs at once with a failure status and the library is not called.
    template <class T, class Send>
    void request(const char* flatFunction, typename CallbackWrapper<T>::Callback callback,
                 Send&& send);

    // The trampolines that hand the library's calls to the wrappers.
    static void noValueCallback(IpcStatus status, void* context);
    static void daemonStatusCallback(DaemonStatus status, void* context);
    static void appSettingsCallback(IpcStatus status, AppSettings settings, void* context);
    static void accountDataCallback(IpcStatus status, Account account, void* context);
    static void accountDevicesCallback(IpcStatus status, const char* text, void* context);

    using Client = std::unique_ptr<IpcClientHandle, ClientDisposer>;

    // Declared first so that it goes last, after the client has been disposed.
    LibraryReferences libraryReferences_;
    // Set by setup(), taken by dispose(); null when the client could not be made. The
    // lock is held while a request is handed to the library, never while disposing
    // (which waits for callbacks that may make requests).
    std::mutex clientMutex_;
    Client ipcClient_;

    mutable std::mutex mutex_;
    std::optional<AppSettings> appSettings_;
    std::optional<Account> loxoAccount_;
    DaemonStatus daemonStatus_ = DAEMON_STATUS_DISCONNECTED;
    // Settings requests are numbered; a timed-out one stays overdue until it or a later
    // one is answered.
    std::uint64_t settingsRequestsSent_ = 0;
    std::uint64_t settingsRequestsAnswered_ = 0;
    std::uint64_t settingsRequestOverdue_ = 0;
    // refreshAppSettings(): a request is unanswered, and another is to follow it.
    bool refreshInFlight_ = false;
    bool refreshAgain_ = false;
};
