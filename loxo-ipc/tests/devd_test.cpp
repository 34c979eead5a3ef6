// The development daemon run as a real process on a private socket, driven with raw
// frames.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loxo/testing/dev_daemon.hpp"
#include "loxo/testing/frames.hpp"
#include "tarn/testing/time_scale.h"
#include "tarn/testing/unix_address.h"
#include "test_support.hpp"

namespace loxo {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::frame;

// How long a daemon's answer may take (times the build's factor).
constexpr milliseconds kSafetyTimeout = std::chrono::seconds(5) * tarn::test::kTimeScale;
// With a build factor of 1 this is 5000, the per-wait limit that poll takes in milliseconds.
constexpr int kSafetyTimeoutMs = static_cast<int>(kSafetyTimeout.count());

// The body is pasted in unquoted, so it must already be JSON: request(3, "\"connect\"") gives
// {"id":3,"request":"connect"}.
std::string request(std::uint64_t id, std::string_view body) {
    return "{\"id\":" + std::to_string(id) + ",\"request\":" + std::string(body) + "}";
}

// The answer's JSON, e.g. {"ipc_status":"success"}.
std::string response_json(const IpcResponse& response) {
    return json::write_whole(response);
}

// One raw client connection.
class Peer {
  public:
    // The socket is made before the address is checked, so it is closed again when either the
    // address or the connect fails, leaving fd_ at -1 for connected() to report.
    explicit Peer(const std::string& path) {
        const auto addr = tarn::test::unix_address(path);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Safety net: a daemon that stops reading fails the write instead of hanging.
        timeval limit{kSafetyTimeoutMs / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        // The send timeout is set before connecting and holds for every later write; with a factor
        // of 1 it is 5 seconds, and the division drops any fraction of a second.
        if (!addr || ::connect(fd_, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    Peer(const Peer&) = delete;
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    bool write_raw(std::string_view bytes) { return test::write_raw(fd_, bytes); }
    bool send(std::uint64_t id, std::string_view body) {
        return write_raw(frame(request(id, body)));
    }

    // The next message; nothing on end of stream, timeout or an unreadable message.
    std::optional<IpcResponseWrapper> read() {
        auto payload = test::read_frame(fd_, kSafetyTimeout);
        if (!payload) return std::nullopt;
        auto message = IpcResponseWrapper::from_str(*payload);
        if (!message) {
            ADD_FAILURE() << "unreadable message from the daemon: " << *payload;
            return std::nullopt;
        }
        return *message;
    }

    // The next message that is not a state push (id 0 and a status); the pushes on the
    // way are kept.
    std::optional<IpcResponseWrapper> answer() {
        for (;;) {
            auto message = read();
            if (!message) return std::nullopt;
            const auto* pushed = std::get_if<DaemonStatus>(&message->response.payload);
            if (message->id != 0 || !pushed) return message;
            pushes_.push_back(*pushed);
        }
    }
    // Sends a request and waits for its answer, which must carry the request's id.
    std::optional<IpcResponse> call(std::uint64_t id, std::string_view body) {
        if (!send(id, body)) return std::nullopt;
        auto message = answer();
        if (!message) return std::nullopt;
        EXPECT_EQ(message->id, id) << "answer to " << body;
        return message->response;
    }
    // The pushes so far, once at least `n` have come.
    std::vector<DaemonStatus> take_pushes(std::size_t n) {
        while (pushes_.size() < n) {
            auto message = read();
            if (!message) break;
            const auto* pushed = std::get_if<DaemonStatus>(&message->response.payload);
            if (message->id != 0 || !pushed) {
                ADD_FAILURE() << "expected a push, got " << to_debug_string(*message);
                break;
            }
            pushes_.push_back(*pushed);
        }
        std::vector<DaemonStatus> out(pushes_.begin(), pushes_.end());
        pushes_.clear();
        return out;
    }
    // True when the daemon closes the connection before the safety timeout.
    bool closed_by_peer() {
        std::string rest;
        return !read_exactly(1, rest) && eof_;
    }

  private:
    // Each chunk waits under its own poll timeout, so a slow but steady peer can take longer than
    // one timeout in total. eof_ is set only when recv ends the loop.
    bool read_exactly(std::size_t n, std::string& out) {
        out.resize(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kSafetyTimeoutMs) != 1) return false;
            ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) {
                eof_ = r == 0;
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_ = -1;
    bool eof_ = false;
    std::deque<DaemonStatus> pushes_;
};

// socket is declared after daemon, so socket_path() is called on a constructed daemon.
struct DevdTest : ::testing::Test {
    test::DevDaemon daemon;
    const std::string socket = daemon.socket_path();

    void TearDown() override {
        if (HasFailure()) std::cerr << "daemon log:\n" << daemon.log();
    }
    // Starts the daemon on the private socket with the given options.
    void start(std::vector<std::string> options) { ASSERT_TRUE(daemon.start(std::move(options))); }
};

// These build the expected text with the same writer as response_json, so the tests compare
// serialized forms string to string.
std::string status_answer(IpcStatus status) {
    return response_json(IpcResponse{status});
}
std::string state_answer(DaemonStatus status) {
    return response_json(IpcResponse{status});
}
std::string settings_answer(AppSettings settings) {
    return response_json(IpcResponse{settings});
}

// An expect starting with '{' is compared whole; any other word is the kind, checked as the prefix
// {"word":.
struct Step {
    std::string request;
    // The whole answer, or only its kind ("account", "string", ...).
    std::string expect;
};

// The script runs the daemon from unregistered through registration, settings changes, switching
// on and deletion, checking each answer along the way.
TEST_F(DevdTest, AnswersEveryRequestOnceWithTheRightKind) {
    start({"--status-delay-ms", "0"});
    // Expected settings after the four set_ requests in the script below, including "home" as the
    // first trusted network.
    AppSettings changed = AppSettings::initial();
    changed.operation_mode = OperationMode::DnsOverTls;
    changed.families = Families::Full;
    changed.disable_for_ethernet = true;
    changed.disable_for_networks[0] = ssid("home");

    const std::string success = status_answer(IpcStatus::Success);
    // Before new_registration every request that needs a registration is answered
    // MissingRegistration, while settings and the info strings still come back.
    const std::string missing = status_answer(IpcStatus::MissingRegistration);
    std::vector<Step> script = {
        {"\"get_daemon_status\"", state_answer(DaemonStatus::RegistrationMissing)},
        {"\"get_account\"", missing},
        {"\"get_devices\"", missing},
        {"\"get_loxo_stats\"", missing},
        {"\"connect\"", missing},
        {"\"disconnect\"", missing},
        {"\"reconnect\"", missing},
        {"\"rotate_keys\"", missing},
        {"\"delete_registration\"", missing},
        {"\"get_app_settings\"", settings_answer(AppSettings::initial())},
        {"\"get_network_info\"", "string"},
        {"\"get_dns_logs\"", "string"},
        {"\"new_registration\"", success},
        {"\"get_daemon_status\"", state_answer(DaemonStatus::Disconnected)},
        {"\"get_account\"", "account"},
        {"\"get_devices\"", "string"},
        {"\"get_loxo_stats\"", "stats"},
        {"\"reconnect\"", status_answer(IpcStatus::LoxoNotConnected)},
        {"\"rotate_keys\"", success},
        {"{\"set_mode\":\"DnsOverTls\"}", success},
        {"{\"set_families_mode\":\"Full\"}", success},
        {"{\"set_disable_ethernet\":true}", success},
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("home") + "}", success},
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("home") + "}", success},  // already there
        {"{\"clear_trusted_s_s_i_d\":" + ssid_json("cafe") + "}",
         status_answer(IpcStatus::TrustedSSIDNotFound)},
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("") + "}", status_answer(IpcStatus::OtherError)},
        {"\"get_app_settings\"", settings_answer(changed)},
    };
    // With "home" these nine names make ten trusted networks, so the first request of the tail is
    // refused with TrustedSSIDLimitReached; once net5 is cleared the same name is taken.
    for (int i = 1; i < 10; ++i)
        script.push_back(
            {"{\"set_trusted_s_s_i_d\":" + ssid_json("net" + std::to_string(i)) + "}", success});
    // reconnect earlier answered LoxoNotConnected because nothing was connected; here
    // set_always_on has made the state Connected first, so connect and reconnect succeed.
    const std::vector<Step> tail = {
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("one-too-many") + "}",
         status_answer(IpcStatus::TrustedSSIDLimitReached)},
        {"{\"clear_trusted_s_s_i_d\":" + ssid_json("net5") + "}", success},
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("one-too-many") + "}", success},
        {"\"reset_settings\"", success},
        {"\"get_app_settings\"", settings_answer(AppSettings::initial())},
        {"{\"set_always_on\":true}", success},
        {"\"get_daemon_status\"", state_answer(DaemonStatus::Connected)},
        {"\"connect\"", success},
        {"\"reconnect\"", success},
        {"\"disconnect\"", success},
        {"\"delete_registration\"", success},
        {"\"get_daemon_status\"", state_answer(DaemonStatus::RegistrationMissing)},
        {"\"get_app_settings\"", "app_settings"},
    };
    script.insert(script.end(), tail.begin(), tail.end());

    Peer peer(socket);
    ASSERT_TRUE(peer.connected());
    std::uint64_t id = 0;
    // Ids count up from 1, one for each step, so an answer carrying a stale id shows up in call's
    // check.
    for (const Step& step : script) {
        SCOPED_TRACE(step.request);
        auto answer = peer.call(++id, step.request);
        ASSERT_TRUE(answer);
        const std::string got = response_json(*answer);
        if (step.expect.starts_with('{')) {
            EXPECT_EQ(got, step.expect);
        } else {
            EXPECT_TRUE(got.starts_with("{\"" + step.expect + "\":")) << got;
        }
    }
}

// The registration bytes are spelled as lower-case hex with a dash before bytes 4, 6, 8 and 10;
// for a 16-byte registration that is the 8-4-4-4-12 UUID layout, e.g. a first byte 0xAB becomes
// "ab".
TEST_F(DevdTest, ListsDevicesWithThisRegistrationAndTheAccountType) {
    start({"--registered", "--account-type", "limited"});
    Peer peer(socket);
    auto account = peer.call(1, "\"get_account\"");
    ASSERT_TRUE(account && std::holds_alternative<Account>(account->payload));
    const Account& a = std::get<Account>(account->payload);
    EXPECT_EQ(a.account_type, LoxoAccountType::Limited);

    auto devices = peer.call(2, "\"get_devices\"");
    ASSERT_TRUE(devices && std::holds_alternative<std::string>(devices->payload));
    const std::string& list = std::get<std::string>(devices->payload);
    EXPECT_TRUE(list.starts_with("[{\"id\":\"")) << list;
    std::string registration;  // this device, as a lower-case UUID
    for (std::size_t i = 0; i < a.registration.size(); ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        if (i == 4 || i == 6 || i == 8 || i == 10) registration += '-';
        registration += kHex[a.registration[i] >> 4];
        registration += kHex[a.registration[i] & 15];
    }
    EXPECT_NE(list.find("\"id\":\"" + registration + "\""), std::string::npos) << list;
    for (const char* key : {"\"type\":", "\"name\":", "\"model\":", "\"active\":"})
        EXPECT_NE(list.find(key), std::string::npos) << key;
}

struct Transition {
    std::string request;
    std::vector<DaemonStatus> pushes;
};

// Each transition is asked by client a, and both a and b must see exactly its pushes, in order.
// The repeated set_mode to the value already set pushes nothing.
TEST_F(DevdTest, PushesEveryStateChangeToEveryClient) {
    using S = DaemonStatus;
    start({"--status-delay-ms", "2"});
    const Transition transitions[] = {
        {"\"new_registration\"", {S::RegistrationInProgress, S::Disconnected}},
        {"{\"set_always_on\":true}", {S::Connecting, S::Connected}},
        {"{\"set_mode\":\"LoxoWithDnsOverHttps\"}", {S::Reconnecting, S::Connected}},
        {"{\"set_mode\":\"LoxoWithDnsOverHttps\"}", {}},
        {"\"rotate_keys\"", {S::Reconnecting, S::Connected}},
        {"{\"set_disable_wi_fi\":true}", {S::Disconnecting, S::DisabledForWiFi}},
        {"{\"set_disable_wi_fi\":false}", {S::Connecting, S::Connected}},
        {"{\"set_trusted_s_s_i_d\":" + ssid_json("devd-wifi") + "}",
         {S::Disconnecting, S::DisabledForNetwork}},
        {"{\"clear_trusted_s_s_i_d\":" + ssid_json("devd-wifi") + "}",
         {S::Connecting, S::Connected}},
        {"{\"set_always_on\":false}", {S::Disconnecting, S::Disconnected}},
        {"\"connect\"", {S::Connecting, S::Connected}},
        {"\"delete_registration\"", {S::Disconnecting, S::RegistrationMissing}},
    };
    Peer a(socket), b(socket);
    std::uint64_t a_id = 0, b_id = 0;
    // B's answer shows that the daemon serves it before anything changes.
    ASSERT_TRUE(b.call(++b_id, "\"get_daemon_status\""));
    for (const Transition& t : transitions) {
        SCOPED_TRACE(t.request);
        auto answer = a.call(++a_id, t.request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(response_json(*answer), status_answer(IpcStatus::Success));
        // Each pair holds a peer and its own id counter, so the two clients' ids run
        // independently.
        for (auto [peer, id] : {std::pair{&a, &a_id}, std::pair{&b, &b_id}}) {
            EXPECT_EQ(peer->take_pushes(t.pushes.size()), t.pushes);
            // Nothing more comes: the state asked for next is the last one pushed.
            auto now = peer->call(++*id, "\"get_daemon_status\"");
            ASSERT_TRUE(now);
            EXPECT_EQ(peer->take_pushes(0), std::vector<DaemonStatus>{});
            if (!t.pushes.empty()) {
                EXPECT_EQ(response_json(*now), state_answer(t.pushes.back()));
            }
        }
    }
}

// The newer request goes out once the older change is seen under way (its first state
// pushed). Whether the daemon took it before the older change's next state was due shows
// in the stream: that state would come before the answer. A runner stalled that long
// proves nothing either way and gets another round.
TEST_F(DevdTest, ANewerChangeOvertakesOneUnderWay) {
    using S = DaemonStatus;
    // A 300 ms delay between a change's states leaves room for the disconnect to arrive while
    // connect is still under way.
    start({"--registered", "--status-delay-ms", "300"});
    Peer peer(socket);
    std::uint64_t id = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(peer.call(++id, "\"connect\""));
        // connect's first state, Connecting, has to be seen before disconnect is sent.
        ASSERT_EQ(peer.take_pushes(1), std::vector{S::Connecting});
        ASSERT_TRUE(peer.send(++id, "\"disconnect\""));
        auto answer = peer.answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id, id);
        // Connected arriving before the answer means the disconnect was taken too late; the round
        // is drained to Disconnected and tried again, for at most 10 rounds.
        if (const auto early = peer.take_pushes(0); !early.empty()) {
            ASSERT_EQ(early, std::vector{S::Connected});
            ASSERT_EQ(peer.take_pushes(2), (std::vector{S::Disconnecting, S::Disconnected}));
            continue;
        }
        // Connected would have followed Connecting; the disconnect turned it back.
        EXPECT_EQ(peer.take_pushes(2), (std::vector{S::Disconnecting, S::Disconnected}));
        // The final state has to be Disconnected, with no late Connected pushed after it.
        auto now = peer.call(++id, "\"get_daemon_status\"");
        ASSERT_TRUE(now);
        EXPECT_EQ(response_json(*now), state_answer(S::Disconnected));
        EXPECT_EQ(peer.take_pushes(0), std::vector<S>{});
        return;
    }
    FAIL() << "the daemon never took a request within its status delay";
}

// Questions asked while connect is under way do not stop it: the pending Connected still comes,
// and no other state comes in its place.
TEST_F(DevdTest, AQuestionLeavesAChangeUnderWayAlone) {
    start({"--registered", "--status-delay-ms", "300"});
    Peer peer(socket);
    ASSERT_TRUE(peer.call(1, "\"connect\""));
    ASSERT_EQ(peer.take_pushes(1), std::vector{DaemonStatus::Connecting});
    ASSERT_TRUE(peer.call(2, "\"get_daemon_status\""));
    ASSERT_TRUE(peer.call(3, "\"get_app_settings\""));
    EXPECT_EQ(peer.take_pushes(1), std::vector{DaemonStatus::Connected});
}

// refused_id is set for cases where the daemon can still read an id and answers OtherError under
// it; the others get no answer at all.
struct BadMessage {
    const char* name;
    std::string wire;
    std::optional<std::uint64_t> refused_id;  // answered with an error under this id
};

TEST_F(DevdTest, RefusesUnreadableMessagesAndKeepsTheConnection) {
    start({});
    // The 70000-byte padding pushes the last case's frame over that size.
    const std::string padding(70000, 'x');
    const BadMessage bad[] = {
        {"not JSON", frame("not json"), std::nullopt},
        {"empty frame", frame(""), std::nullopt},
        {"no id", frame("{\"request\":\"get_app_settings\"}"), std::nullopt},
        {"unknown request", frame(request(9, "\"bogus\"")), 9},
        {"array envelope, unknown request", frame("[10,\"bogus\"]"), 10},
        {"name in the wrong case", frame(request(11, "{\"set_mode\":\"loxo\"}")), 11},
        {"cut short", frame("{\"id\":12,\"request\":\"get_app"), 12},
        {"junk after the message", frame(request(13, "\"connect\"") + "x"), 13},
        {"longer than the daemon reads",
         frame("{\"id\":14,\"request\":\"get_app_settings\",\"pad\":\"" + padding + "\"}"), 14},
    };
    Peer peer(socket);
    // Good ids start at 101 so they never collide with the bad messages' ids 9 to 14.
    std::uint64_t good = 100;
    for (const BadMessage& m : bad) {
        SCOPED_TRACE(m.name);
        // After each bad message a good request follows on the same connection; its answer shows
        // the connection survived, and for refused cases it comes after the error answer.
        ASSERT_TRUE(peer.write_raw(m.wire));
        ASSERT_TRUE(peer.send(++good, "\"get_app_settings\""));
        auto first = peer.answer();
        ASSERT_TRUE(first);
        if (m.refused_id) {
            EXPECT_EQ(first->id, *m.refused_id);
            EXPECT_EQ(response_json(first->response), status_answer(IpcStatus::OtherError));
            first = peer.answer();
            ASSERT_TRUE(first);
        }
        EXPECT_EQ(first->id, good);
        EXPECT_TRUE(std::holds_alternative<AppSettings>(first->response.payload));
    }
    // A request that arrives one byte at a time is still one request.
    for (char c : frame(request(++good, "\"get_network_info\""))) {
        ASSERT_TRUE(peer.write_raw(std::string(1, c)));
        std::this_thread::sleep_for(milliseconds(1));
    }
    auto answer = peer.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, good);
    EXPECT_TRUE(std::holds_alternative<std::string>(answer->response.payload));
}

// Each of 4 clients writes all 200 requests in one write before anything is read, and then each
// client's answers must come back in id order.
TEST_F(DevdTest, ServesPipelinedRequestsFromSeveralClients) {
    start({"--registered"});
    constexpr int kClients = 4, kRequests = 200;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int c = 0; c < kClients; ++c) {
        peers.push_back(std::make_unique<Peer>(socket));
        std::string burst;
        for (int i = 1; i <= kRequests; ++i)
            burst += frame(request(static_cast<std::uint64_t>(i), "\"get_account\""));
        ASSERT_TRUE(peers.back()->write_raw(burst));
    }
    for (auto& peer : peers) {
        for (int i = 1; i <= kRequests; ++i) {
            auto answer = peer->answer();
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->id, static_cast<std::uint64_t>(i));
            ASSERT_TRUE(std::holds_alternative<Account>(answer->response.payload));
        }
    }
}

// A client that pipelines more than the sockets hold while it reads its answers: the
// daemon keeps reading requests while its answers wait to be written.
TEST_F(DevdTest, KeepsReadingWhileItsAnswersWait) {
    start({"--registered"});
    // The writer runs on its own thread because one thread writing 20000 frames before reading
    // would stall once both sides' buffers filled; a write stalled past the send timeout fails and
    // leaves written false.
    constexpr int kRequests = 20000;  // requests and answers far beyond the socket buffers
    Peer peer(socket);
    std::string burst;
    for (int i = 1; i <= kRequests; ++i)
        burst += frame(request(static_cast<std::uint64_t>(i), "\"get_account\""));
    bool written = false;
    std::thread writer([&] { written = peer.write_raw(burst); });
    for (int i = 1; i <= kRequests; ++i) {
        auto answer = peer.answer();
        if (!answer) break;
        EXPECT_EQ(answer->id, static_cast<std::uint64_t>(i));
        // Stops at the first id out of order instead of reporting thousands of follow-on
        // mismatches.
        if (answer->id != static_cast<std::uint64_t>(i)) break;
    }
    writer.join();
    EXPECT_TRUE(written);
}

TEST_F(DevdTest, StopsCleanlyOnSignalsAndRemovesItsSocket) {
    // The daemon is started afresh for each signal, on the same socket path.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        start({});
        Peer peer(socket);
        ASSERT_TRUE(peer.call(1, "\"get_daemon_status\""));
        daemon.signal(sig);
        auto status = daemon.exit_status(true);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        // symlink_status looks at the path itself, so a socket file left behind is seen even
        // though it cannot be followed like a regular file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
        EXPECT_TRUE(peer.closed_by_peer());
    }
}

// No --socket option is given here; the path is passed to spawn separately, and listening()
// confirms the daemon came up on it before the connect.
TEST_F(DevdTest, TakesItsSocketPathFromTheEnvironment) {
    ASSERT_TRUE(daemon.spawn({"--registered"}, socket));
    ASSERT_TRUE(daemon.listening());
    Peer peer(socket);
    auto now = peer.call(1, "\"get_daemon_status\"");
    ASSERT_TRUE(now);
    EXPECT_EQ(response_json(*now), state_answer(DaemonStatus::Disconnected));
}

// An account type it does not accept, a negative delay and an unknown option must each end the
// daemon with exit status 1 and leave no socket at the path.
TEST_F(DevdTest, RefusesBadOptions) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--account-type", "premium"},
                                          {"--status-delay-ms", "-1"},
                                          {"--no-such-option"}}) {
        // --socket is put first so each run would use the private path if it got that far.
        args.insert(args.begin(), {"--socket", socket});
        ASSERT_TRUE(daemon.spawn(args));
        auto status = daemon.exit_status(true);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    }
}

}  // namespace
}  // namespace loxo
