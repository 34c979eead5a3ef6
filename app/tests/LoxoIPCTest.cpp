// The daemon bridge end to end: against the development daemon, against a peer that
// never answers, and without any daemon.
#include "Common/Logging/Log.h"
#include "Common/Model/DaemonEnumTexts.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "TestSupport.h"
#include "loxo/testing/frames.hpp"
#include "tarn/testing/unix_address.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

class LoxoIPCTest : public ::testing::Test {
  protected:
    void SetUp() override { Log::setLoggers({log}); }
    void TearDown() override {
        bridge.reset();  // disposes the client before its daemon goes
        // Loggers are cleared only after the bridge is reset, so anything it logs while being torn
        // down still lands in the recording logger.
        Log::setLoggers({});
    }

    // A new bridge, set up against a freshly started daemon.
    void setUpAgainstDaemon(std::vector<std::string> options) {
        // An ASSERT inside this void helper returns only from the helper, not from the test, so a
        // test body carries on after a failed start.
        ASSERT_TRUE(daemon.start(std::move(options)));
        bridge = LoxoIPC::create();
        // The lambda bumps observerCalls on every settings change; the connection is tied to the
        // fixture's observer and ends when that object is destroyed.
        bridge->addAppSettingsObserver(&observer, [this] { ++observerCalls; });
        // Status recording is hooked up before setup() so the pushes that answer setup itself are
        // captured; the first test counts at least two of them.
        recordStatuses();
        ASSERT_TRUE(bridge->setup());
    }

    // Records every status the bridge reports, on the client's thread.
    void recordStatuses() {
        // With a direct connection the lambda runs on whatever thread emits the signal (the
        // client's), which is why statuses is guarded by statusMutex.
        QObject::connect(
            bridge.get(), &LoxoIPC::daemonStatusChanged, &observer,
            [this](DaemonStatus status) {
                std::lock_guard lock(statusMutex);
                statuses.push_back(status);
            },
            Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so callers can inspect it while further pushes keep
    // arriving.
    std::vector<DaemonStatus> statusUpdates() {
        std::lock_guard lock(statusMutex);
        return statuses;
    }
    std::vector<RecordingLogger::Entry> entries() {
        // log->mutex guards the logger's entries; a copy is returned so callers never hold the
        // lock while checking.
        std::lock_guard lock(log->mutex);
        return log->entries;
    }
    int count(const QString& message) {
        int n = 0;
        // Counts whole-message matches only; each bool adds 0 or 1, so a message logged twice
        // gives 2.
        for (const auto& entry : entries()) n += entry.message == message;
        return n;
    }
    bool logged(const QString& message) { return count(message) > 0; }
    void expectLogged(const QString& message) {
        // Pumps events until the line appears, for answers that are logged on the client's thread
        // some time after the call returned.
        EXPECT_TRUE(processEventsUntil([&] { return logged(message); })) << message.toStdString();
    }
    std::optional<RecordingLogger::Entry> entryStartingWith(const QString& prefix) {
        // Returns the first matching entry in logging order, so a prefix that occurs more than
        // once yields the earliest line.
        for (const auto& entry : entries())
            if (entry.message.startsWith(prefix)) return entry;
        return std::nullopt;
    }

    // Runs an operation and waits for its completion's value.
    template <class T, class Operation>
    std::optional<T> await(Operation operation) {
        // Both values sit in shared_ptrs copied into the completion, so a completion that fires
        // after a timeout still writes to live storage rather than to this destroyed frame.
        auto result = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The operation may call the completion before it returns or later on another thread; the
        // atomic flag covers both cases.
        operation([result, done](T value) {
            *result = std::move(value);
            done->store(true);
        });
        // A timeout gives an empty optional, which callers can tell apart from any value the
        // completion delivered, including an empty string or false.
        if (!processEventsUntil([&] { return done->load(); })) return std::nullopt;
        return *result;
    }

    // Held through a shared_ptr because that is the form Log::setLoggers takes in SetUp.
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    DevelopmentDaemon daemon;
    std::shared_ptr<LoxoIPC> bridge;
    QObject observer;  // the observer's connection ends with it
    // Atomic because observers run on the thread where the settings changed, not on the test's
    // thread.
    std::atomic<int> observerCalls{0};
    std::mutex statusMutex;
    std::vector<DaemonStatus> statuses;
};

TEST_F(LoxoIPCTest, SetupCachesSettingsFetchesTheAccountAndPassesEveryStatusOn) {
    setUpAgainstDaemon({"--registered"});

    const auto settings = bridge->appSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->operation_mode, OPERATION_MODE_LOXO);  // the daemon's fresh start
    EXPECT_FALSE(settings->always_on);
    // At least one notification, from caching the settings that setup fetched.
    EXPECT_GE(observerCalls, 1);
    EXPECT_TRUE(logged("Calling ipc_get_settings()."));
    EXPECT_TRUE(logged("Called ipc_get_settings() callback with status: Success"));

    // A tunnel mode: the account is asked for at setup.
    EXPECT_TRUE(processEventsUntil([&] { return bridge->loxoAccount().has_value(); }));
    EXPECT_TRUE(logged("Called ipc_get_account() callback with status: Success"));

    // One push answers the handler's installation, one the status request.
    ASSERT_TRUE(processEventsUntil([&] { return statusUpdates().size() >= 2; }));
    // Against a registered daemon that has not connected, every push so far reports Disconnected.
    for (DaemonStatus status : statusUpdates()) EXPECT_EQ(status, DAEMON_STATUS_DISCONNECTED);
    EXPECT_EQ(bridge->daemonStatus(), DAEMON_STATUS_DISCONNECTED);
    EXPECT_GE(count("Current daemon status: Disconnected"), 2);

    // Takes the earliest status line, which comes from setup, and checks that the log entry
    // records its source file and calling function.
    const auto line = entryStartingWith("Current daemon status: ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->file, "LoxoIPC");
    EXPECT_EQ(line->function, "setup");
}

TEST_F(LoxoIPCTest, AlwaysOnChangesAreLoggedCachedAndObserved) {
    setUpAgainstDaemon({"--registered"});
    // Each step pairs a member-function pointer with the log lines it must produce, the always-on
    // value it must cache and the status the daemon must reach.
    struct Step {
        void (LoxoIPC::*operation)();
        const char* function;
        const char* announced;
        const char* answered;
        bool alwaysOn;
        DaemonStatus reached;
    } steps[] = {
        {&LoxoIPC::connectTunnel, "connectTunnel",
         "Setting ipc_set_always_on to true, current value: Optional(false)",
         "Called ipc_set_always_on(true) callback with status: Success", true,
         DAEMON_STATUS_CONNECTED},
        {&LoxoIPC::disconnectTunnel, "disconnectTunnel",
         "Setting ipc_set_always_on to false, current value: Optional(true)",
         "Called ipc_set_always_on(false) callback with status: Success.", false,
         DAEMON_STATUS_DISCONNECTED},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.function);
        // Snapshotting the count lets each step require exactly one more notification, not merely
        // some.
        const int observedBefore = observerCalls;
        ((*bridge).*step.operation)();
        // Checked without waiting: the announcement is logged before the operation returns,
        // whereas the answer is waited for on the next line.
        EXPECT_TRUE(logged(step.announced));
        expectLogged(step.answered);
        // The cache changes after the answer is logged, and the observers follow.
        EXPECT_TRUE(processEventsUntil([&] { return observerCalls == observedBefore + 1; }));
        ASSERT_TRUE(bridge->appSettings());
        EXPECT_EQ(bridge->appSettings()->always_on, step.alwaysOn);
        // The two answered texts differ in their final full stop; logged() compares whole
        // messages, so each table string must match exactly, while here the prefix only locates
        // the entry.
        for (const char* message : {step.announced, step.answered}) {
            const auto entry = entryStartingWith(message);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->function, step.function);
            EXPECT_EQ(entry->file, "LoxoIPC");
        }
        // The daemon follows with its status pushes.
        EXPECT_TRUE(processEventsUntil([&] { return bridge->daemonStatus() == step.reached; }));
    }
}

// Registers two more observers, one on an object destroyed early and one that records whether it
// ran on the main thread.
TEST_F(LoxoIPCTest, AnObserverEndsWithItsReceiverAndTheOthersRunOnTheChangingThread) {
    setUpAgainstDaemon({"--registered"});
    auto shortLived = std::make_unique<QObject>();
    std::atomic<int> shortLivedCalls{0};
    std::atomic<bool> onMainThread{false};
    bridge->addAppSettingsObserver(shortLived.get(), [&] { ++shortLivedCalls; });
    bridge->addAppSettingsObserver(&observer, [&] {
        if (QThread::currentThread() == qApp->thread()) onMainThread = true;
    });
    // receiverCount gives the signal's current number of connections; destroying the short-lived
    // receiver must take away exactly one.
    const int observers = receiverCount(*bridge, &LoxoIPC::appSettingsChanged);
    shortLived.reset();
    EXPECT_EQ(receiverCount(*bridge, &LoxoIPC::appSettingsChanged), observers - 1);

    const int observedBefore = observerCalls;
    bridge->connectTunnel();
    // Waits on the fixture's observer; by the time it has run, the short-lived one would have run
    // too had it still been connected.
    ASSERT_TRUE(processEventsUntil([&] { return observerCalls == observedBefore + 1; }));
    EXPECT_EQ(shortLivedCalls, 0);
    EXPECT_FALSE(onMainThread) << "observers run where the settings changed";
}

// Every tunnel mode needs the account (the popover's logo shows its type); the resolver
// modes do not.
TEST_F(LoxoIPCTest, SetOperationModeCachesTheModeAndFetchesTheAccountInEveryTunnelMode) {
    // Unregistered: the account request of setup fails, so no account is ever cached.
    setUpAgainstDaemon({"--unregistered"});
    // Waited for, because the account request made at setup is answered asynchronously.
    expectLogged("Called ipc_get_account() callback with status: Missing Registration");
    ASSERT_FALSE(bridge->loxoAccount());

    // Every case differs from the mode set just before it, so each one is a real change that must
    // notify observers exactly once.
    struct Case {
        OperationMode mode;
        const char* text;
        bool fetchesAccount;
    } cases[] = {
        {OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS, "Loxo with DNS over TLS", true},
        {OPERATION_MODE_LOXO, "Loxo", true},
        {OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS, "Loxo with DNS over HTTPS", true},
        {OPERATION_MODE_DNS_OVER_TLS, "DNS over TLS", false},
        {OPERATION_MODE_DNS_OVER_HTTPS, "DNS over HTTPS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Counting calls before and after: for the first case, n prior fetches must become n + 1,
        // while the two resolver modes must leave n unchanged. Because no account is ever cached,
        // every tunnel mode fetches again.
        const int fetchesBefore = count("Calling ipc_get_account().");
        const int observedBefore = observerCalls;
        // The outer optional is empty only on a timeout; the inner bool is the daemon's success
        // flag.
        const auto succeeded =
            await<bool>([&](auto completion) { bridge->setOperationMode(c.mode, completion); });
        ASSERT_TRUE(succeeded);
        EXPECT_TRUE(*succeeded);
        EXPECT_TRUE(logged("Setting operation mode to " + text + "."));
        EXPECT_TRUE(logged("Called ipc_set_mode() callback with status: Success."));
        EXPECT_TRUE(logged("Set operation mode to " + text + "."));
        EXPECT_EQ(bridge->appSettings()->operation_mode, c.mode);
        EXPECT_EQ(observerCalls, observedBefore + 1);
        EXPECT_EQ(count("Calling ipc_get_account()."), fetchesBefore + (c.fetchesAccount ? 1 : 0));
        // Reads the cached mode back, and the bridge logs it as "Current operation mode", checked
        // next.
        EXPECT_EQ(bridge->getOperationMode(), c.mode);
        EXPECT_TRUE(logged("Current operation mode: " + text + "."));
    }
}

TEST_F(LoxoIPCTest, AccountAndDevicesOfARegisteredDevice) {
    setUpAgainstDaemon({"--registered", "--account-type", "limited"});

    // await's optional compares equal to a plain enum value only when it holds that value.
    EXPECT_EQ(await<LoxoAccountType>([&](auto c) { bridge->getAccountType(c); }),
              LOXO_ACCOUNT_TYPE_LIMITED);
    expectLogged("Current loxo account type: Loxo Limited");

    // Cached now: the completion runs before the call returns.
    bool atOnce = false;
    // The type is cached after the first fetch, so this completion runs synchronously; atOnce
    // stays false if it were deferred.
    bridge->getAccountType([&](LoxoAccountType type) {
        atOnce = true;
        EXPECT_EQ(type, LOXO_ACCOUNT_TYPE_LIMITED);
    });
    EXPECT_TRUE(atOnce);

    // The account id is expected in upper-case hex and the registration id in lower-case, hence
    // lowering before comparing them below.
    const QRegularExpression upperUuid("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$");
    const QRegularExpression lowerUuid("^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$");
    const auto accountId = await<QString>([&](auto c) { bridge->getAccountID(c); });
    ASSERT_TRUE(accountId);
    EXPECT_TRUE(upperUuid.match(*accountId).hasMatch()) << accountId->toStdString();
    EXPECT_TRUE(logged("Current loxo account id: " + *accountId + "."));
    const auto registrationId = await<QString>([&](auto c) { bridge->getRegistrationId(c); });
    ASSERT_TRUE(registrationId);
    EXPECT_TRUE(lowerUuid.match(*registrationId).hasMatch()) << registrationId->toStdString();
    EXPECT_TRUE(logged("Loxo registration id: " + *registrationId));
    EXPECT_NE(accountId->toLower(), *registrationId);

    const auto devices =
        await<std::vector<LoxoDevice>>([&](auto c) { bridge->getAccountDevices(c); });
    ASSERT_TRUE(devices);
    EXPECT_FALSE(devices->empty());
    EXPECT_TRUE(logged("Getting loxo account devices."));
    EXPECT_TRUE(logged("Called ipc_get_devices() callback with status: Success."));
    // description() formats the device list the way the bridge's log line does, so the whole
    // message can be compared.
    EXPECT_TRUE(logged("Loxo account devices: " + description(*devices) + "."));
}

TEST_F(LoxoIPCTest, AccountRequestsFailWithoutRegistrationUntilOneIsMade) {
    setUpAgainstDaemon({"--unregistered"});
    // The first push from an unregistered daemon must be RegistrationMissing.
    ASSERT_TRUE(processEventsUntil([&] { return !statusUpdates().empty(); }));
    EXPECT_EQ(statusUpdates().front(), DAEMON_STATUS_REGISTRATION_MISSING);

    // Failed lookups complete with an empty string; the account id is still logged (with nothing
    // after the colon) but the registration id is not logged at all.
    EXPECT_EQ(await<QString>([&](auto c) { bridge->getAccountID(c); }), QString());
    EXPECT_TRUE(logged("Current loxo account id: ."));
    EXPECT_EQ(await<QString>([&](auto c) { bridge->getRegistrationId(c); }), QString());
    EXPECT_FALSE(entryStartingWith("Loxo registration id"));
    // A failed account-type lookup falls back to the free type.
    EXPECT_EQ(await<LoxoAccountType>([&](auto c) { bridge->getAccountType(c); }),
              LOXO_ACCOUNT_TYPE_FREE);
    EXPECT_EQ(await<std::vector<LoxoDevice>>([&](auto c) { bridge->getAccountDevices(c); }),
              std::vector<LoxoDevice>{});
    EXPECT_TRUE(logged("Called ipc_get_devices() callback with status: Missing Registration."));

    // Creating a registration moves the daemon to Disconnected; a UUID in text form is 8+4+4+4+12
    // hex digits plus 4 hyphens, which is the 36 checked below.
    EXPECT_EQ(await<bool>([&](auto c) { bridge->createNewRegistration(c); }), true);
    EXPECT_TRUE(logged("Creating new registration."));
    EXPECT_TRUE(logged("Called ipc_new_registration() callback with status: Success"));
    EXPECT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    EXPECT_TRUE(await<QString>([&](auto c) { bridge->getRegistrationId(c); })->size() == 36);
}

TEST_F(LoxoIPCTest, ARegistrationMadeAgainReplacesTheOneHeld) {
    setUpAgainstDaemon({"--registered"});
    const auto first = await<QString>([&](auto c) { bridge->getRegistrationId(c); });
    ASSERT_TRUE(first && !first->isEmpty());
    // The registration is deleted through a separate client, so this bridge has to create a new
    // one on its own.
    ASSERT_TRUE(askAsAnotherClient(ipc_delete_registration));

    ASSERT_EQ(await<bool>([&](auto c) { bridge->createNewRegistration(c); }), true);
    const auto second = await<QString>([&](auto c) { bridge->getRegistrationId(c); });
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    const auto devices =
        await<std::vector<LoxoDevice>>([&](auto c) { bridge->getAccountDevices(c); });
    ASSERT_TRUE(devices);
    // Exactly one device in the list must carry the new registration id.
    EXPECT_EQ(std::count_if(devices->begin(), devices->end(),
                            [&](const LoxoDevice& device) { return device.id == *second; }),
              1)
        << "the device list marks the registration held: " << description(*devices).toStdString();
}

TEST_F(LoxoIPCTest, LosingTheDaemonMidSessionEndsInTheIpcErrorState) {
    setUpAgainstDaemon({"--registered", "--account-type", "limited"});
    // Waiting for both initial pushes ensures the IPC error status checked later is the last one
    // recorded.
    ASSERT_TRUE(processEventsUntil([&] { return statusUpdates().size() >= 2; }));
    ASSERT_TRUE(bridge->loxoAccount());

    // A request under way: the stopped daemon takes it in but never answers.
    daemon.signal(SIGSTOP);
    auto pendingRan = std::make_shared<std::atomic<bool>>(false);
    bridge->setOperationMode(OPERATION_MODE_DNS_OVER_TLS,
                             [pendingRan](bool) { pendingRan->store(true); });
    daemon.kill();
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_IPC_ERROR; }));
    EXPECT_EQ(statusUpdates().back(), DAEMON_STATUS_IPC_ERROR);
    EXPECT_TRUE(logged("Current daemon status: " + describeDaemonStatus(DAEMON_STATUS_IPC_ERROR)));

    // Later requests are not sent: each reports IPCError to the status handler before it
    // returns, and its completion never runs.
    const std::size_t reported = statusUpdates().size();
    auto registered = std::make_shared<std::atomic<bool>>(false);
    bridge->createNewRegistration([registered](bool) { registered->store(true); });
    bridge->connectTunnel();
    auto updates = statusUpdates();
    // Drops every update from before the two calls: if reported is n, only updates n onwards
    // remain.
    updates.erase(updates.begin(), updates.begin() + static_cast<std::ptrdiff_t>(reported));
    // The two unsent calls report exactly two IPC errors, and both before returning, since no
    // events were processed in between.
    EXPECT_EQ(updates, std::vector<DaemonStatus>(2, DAEMON_STATUS_IPC_ERROR));
    // What needs no daemon still answers from the caches.
    EXPECT_EQ(bridge->getOperationMode(), OPERATION_MODE_LOXO);
    // Served from the account cached at setup, which was made against a limited account.
    EXPECT_EQ(await<LoxoAccountType>([&](auto c) { bridge->getAccountType(c); }),
              LOXO_ACCOUNT_TYPE_LIMITED);

    EXPECT_FALSE(registered->load());
    EXPECT_FALSE(pendingRan->load());
    // connectTunnel was never sent, so the cached always-on flag keeps its earlier false.
    EXPECT_FALSE(bridge->appSettings()->always_on);
    EXPECT_EQ(bridge->daemonStatus(), DAEMON_STATUS_IPC_ERROR);
}

// A daemon socket whose peer accepts connections and answers only when told to.
class SilentPeer {
  public:
    // A failure to bind or listen is reported as a non-fatal failure, so the test goes on and any
    // later send() fails as well.
    explicit SilentPeer(const std::string& path) {
        const auto address = tarn::test::unix_address(path);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!address ||
            ::bind(listener_, tarn::test::as_sockaddr(*address), sizeof *address) != 0 ||
            ::listen(listener_, 4) != 0) {
            ADD_FAILURE() << "cannot listen on " << path;
        }
    }
    ~SilentPeer() {
        // Only descriptors that were actually opened are closed; -1 marks one that never was.
        if (connection_ >= 0) ::close(connection_);
        if (listener_ >= 0) ::close(listener_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // Sends one framed message, accepting the waiting client first.
    bool send(const std::string& json) {
        // The connection is accepted lazily; the bridge connected during setup, so its connection
        // is already waiting in the backlog.
        if (connection_ < 0) connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return loxo::test::write_frame(connection_, json);
    }

  private:
    int listener_ = -1;
    int connection_ = -1;
};

// The daemon's answer carrying settings in `mode` (by its JSON name), with no trusted
// networks.
std::string settingsAnswer(int id, const std::string& mode) {
    // Each empty slot has length 0 and a 32-element ssid array: one 0 followed by 31 more.
    std::string emptySlot = R"({"len":0,"ssid":[0)";
    for (int i = 1; i < 32; ++i) emptySlot += ",0";
    emptySlot += "]}";
    std::string trusted = emptySlot;
    // Ten identical empty slots, joined by commas, make up the trusted-network list.
    for (int i = 1; i < 10; ++i) trusted += "," + emptySlot;
    // The id must match the bridge's request id for the answer to be taken as its reply.
    return R"({"id":)" + std::to_string(id) + R"(,"response":{"app_settings":{"always_on":false,)" +
           R"("operation_mode":")" + mode +
           R"(","disable_for_wifi":false,"disable_for_ethernet":false,"disable_for_networks":[)" +
           trusted + R"(],"families":"Off"}}})";
}

TEST_F(LoxoIPCTest, SilentDaemonTimesOutOnceAndALateAnswerStillLands) {
    SilentPeer peer(daemon.socketPath());
    bridge = LoxoIPC::create();
    bridge->addAppSettingsObserver(&observer, [this] { ++observerCalls; });

    recordStatuses();
    // With a peer that never answers, setup gives up after its 2-second wait and caches nothing.
    EXPECT_FALSE(bridge->setup());
    EXPECT_TRUE(logged("Failed to get App Settings for more than 2.0secs."));
    EXPECT_TRUE(logged("getAppSettings() failed."));
    EXPECT_FALSE(bridge->appSettings());

    // The first request is still unanswered: no second wait.
    EXPECT_EQ(bridge->getOperationMode(), OPERATION_MODE_DNS_OVER_HTTPS);
    EXPECT_TRUE(logged("Not waiting for App Settings: an earlier request is unanswered."));
    EXPECT_TRUE(logged("Current operation mode: DNS over HTTPS."));
    // Only one timeout line overall: the earlier request blocks any second wait.
    EXPECT_EQ(count("Failed to get App Settings for more than 2.0secs."), 1);

    // The answer to setup's request (id 1) comes after its waiter has gone.
    ASSERT_TRUE(peer.send(settingsAnswer(1, "LoxoWithDnsOverTls")));
    // The late answer is cached although its waiter already timed out.
    ASSERT_TRUE(processEventsUntil([&] { return bridge->appSettings().has_value(); }));
    EXPECT_EQ(bridge->appSettings()->operation_mode, OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS);
    // The late answer notifies the observer exactly once.
    EXPECT_TRUE(processEventsUntil([&] { return observerCalls == 1; }));
    EXPECT_TRUE(statusUpdates().empty());  // setup failed before installing the status handler
}

TEST_F(LoxoIPCTest, WithoutAClientEveryOperationFailsAtOnce) {
    // Nothing listens on the daemon's socket.
    bridge = LoxoIPC::create();
    EXPECT_FALSE(bridge->setup());
    // Located by prefix, then compared in full, including the error text and code the bridge
    // appends.
    const auto failure = entryStartingWith("ipc_create() returned nil.");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "ipc_create() returned nil.: IPC client is invalid. (code 0)");
    EXPECT_EQ(failure->level, LogLevel::error);
    // Without a daemon, the bridge's status is its IPC error state.
    EXPECT_EQ(bridge->daemonStatus(), DAEMON_STATUS_IPC_ERROR) << "no daemon: its error state";

    // Each completion must have run before its operation returns.
    struct Case {
        const char* name;
        std::function<bool(LoxoIPC&)> failsAtOnce;
    } cases[] = {
        {"createNewRegistration",
         [](LoxoIPC& ipc) {
             // An empty optional means the completion never ran; comparing with false therefore
             // fails both when it did not run and when it reported success.
             std::optional<bool> result;
             ipc.createNewRegistration([&](bool ok) { result = ok; });
             return result == false;
         }},
        {"setOperationMode",
         [](LoxoIPC& ipc) {
             std::optional<bool> result;
             ipc.setOperationMode(OPERATION_MODE_LOXO, [&](bool ok) { result = ok; });
             return result == false;
         }},
        {"getAccountDevices",
         [](LoxoIPC& ipc) {
             std::optional<std::vector<LoxoDevice>> result;
             ipc.getAccountDevices([&](std::vector<LoxoDevice> devices) { result = devices; });
             // Requires that the completion ran and that it delivered an empty list.
             return result && result->empty();
         }},
        {"getAccountType",
         [](LoxoIPC& ipc) {
             std::optional<LoxoAccountType> result;
             ipc.getAccountType([&](LoxoAccountType type) { result = type; });
             // As with a daemon that lacks a registration, the account type falls back to free.
             return result == LOXO_ACCOUNT_TYPE_FREE;
         }},
        {"getAccountID",
         [](LoxoIPC& ipc) {
             std::optional<QString> result;
             ipc.getAccountID([&](QString id) { result = id; });
             return result == QString();
         }},
        {"getRegistrationId",
         [](LoxoIPC& ipc) {
             std::optional<QString> result;
             ipc.getRegistrationId([&](QString id) { result = id; });
             return result == QString();
         }},
        {"getOperationMode",
         [](LoxoIPC& ipc) { return ipc.getOperationMode() == OPERATION_MODE_DNS_OVER_HTTPS; }},
        {"connectTunnel",
         [](LoxoIPC& ipc) {
             ipc.connectTunnel();
             // A failed connectTunnel must leave the settings cache empty.
             return !ipc.appSettings();
         }},
    };
    // Cases run in table order against the same bridge, so later cases see whatever earlier ones
    // left in its state.
    for (const Case& c : cases) EXPECT_TRUE(c.failsAtOnce(*bridge)) << c.name;
    EXPECT_TRUE(logged("Not calling ipc_get_settings(): IPC client is invalid. (code 0)"));
    EXPECT_TRUE(logged("Called ipc_set_always_on(true) callback with status: Critical Error"));
    // The absence of the timeout line shows that no case waited 2 seconds for a client that does
    // not exist.
    EXPECT_FALSE(logged("Failed to get App Settings for more than 2.0secs."));
}

}  // namespace
