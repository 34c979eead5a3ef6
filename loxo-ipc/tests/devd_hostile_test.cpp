// The development daemon against clients that misbehave and a machine out of
// descriptors: no client may stall the others, grow the daemon without end, end it or
// write into its log.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loxo/testing/dev_daemon.hpp"
#include "loxo/testing/frames.hpp"
#include "tarn/testing/time_scale.h"
#include "test_support.hpp"

namespace loxo {
namespace {

using std::chrono::milliseconds;

// How long the daemon may take to answer or hang up (times the build's factor).
constexpr auto kSafetyTimeout = std::chrono::seconds(10) * tarn::test::kTimeScale;

std::string request(std::uint64_t id, std::string_view body) {
    return "{\"id\":" + std::to_string(id) + ",\"request\":" + std::string(body) + "}";
}

// A raw client connection; blocking unless asked otherwise.
class Conn {
  public:
    explicit Conn(const std::string& path) : fd_(test::connect_local(path)) {}
    Conn(const Conn&) = delete;
    ~Conn() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool connected() const { return fd_ >= 0; }

    // Sends the request and returns the payload of its answer, skipping state pushes
    // (id 0). Nothing when the connection ends or the safety timeout passes.
    std::optional<IpcResponse> call(std::uint64_t id, std::string_view body) {
        if (!test::write_frame(fd_, request(id, body))) return std::nullopt;
        for (;;) {
            auto payload = test::read_frame(fd_, kSafetyTimeout);
            if (!payload) return std::nullopt;
            auto message = IpcResponseWrapper::from_str(*payload);
            if (!message) return std::nullopt;
            if (message->id == id) return message->response;
        }
    }

  private:
    int fd_ = -1;
};

struct DevdHostileTest : ::testing::Test {
    test::DevDaemon daemon;
    const std::string socket = daemon.socket_path();

    void TearDown() override {
        if (HasFailure()) std::cerr << "daemon log (end):\n" << log_tail();
    }
    std::string log_tail() const {
        const std::string log = daemon.log();
        return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
    }
    // The daemon ends on SIGTERM, cleanly and well before the safety timeout.
    void expect_clean_stop() {
        daemon.signal(SIGTERM);
        auto status = daemon.exit_status(true);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
};

// A client that writes requests and never reads its answers: the daemon stops reading
// it once its answers wait, so that client's writes stop being taken, while another
// client is answered and SIGTERM ends the daemon.
TEST_F(DevdHostileTest, AWriterThatNeverReadsHoldsUpOnlyItself) {
    ASSERT_TRUE(daemon.start({"--registered"}));
    Conn hog(socket);
    ASSERT_TRUE(hog.connected());
    // Far more than the socket buffers and the daemon's bound hold together.
    constexpr std::uint64_t kMost = 200000;
    std::atomic<bool> stalled{false};
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
        for (std::uint64_t id = 1; id <= kMost; ++id) {
            const std::string bytes = test::frame(request(id, "\"get_account\""));
            // The daemon taking nothing for a whole second (times the build's factor) means
            // it stopped reading.
            pollfd p{hog.fd(), POLLOUT, 0};
            if (::poll(&p, 1, 1000 * tarn::test::kTimeScale) != 1) {
                stalled = true;
                return;
            }
            if (!test::write_raw(hog.fd(), bytes)) return;
            written = id;
        }
    });
    writer.join();
    EXPECT_TRUE(stalled) << written << " requests taken";
    // Handled are only the answers waiting in the daemon (64 at most) and those its
    // socket holds (a few hundred at the default buffer size), not thousands.
    const std::string log = daemon.log();
    std::size_t handled = 0;
    for (auto at = log.find("client 1: #"); at != std::string::npos;
         at = log.find("client 1: #", at + 1))
        ++handled;
    EXPECT_GT(handled, 64u);
    EXPECT_LT(handled, 1000u) << "requests handled while the writer read none of the answers";

    Conn other(socket);
    auto settings = other.call(1, "\"get_app_settings\"");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(std::holds_alternative<AppSettings>(settings->payload));
    expect_clean_stop();
}

// A client that never reads the state changes others cause is dropped once it is too
// far behind, instead of keeping them all.
TEST_F(DevdHostileTest, AClientFarBehindOnStateChangesIsDropped) {
    ASSERT_TRUE(daemon.start({"--registered", "--status-delay-ms", "0"}));
    Conn idle(socket), busy(socket);
    ASSERT_TRUE(idle.connected() && busy.connected());
    // Each switch pushes two state changes to every client.
    constexpr int kSwitches = 3000;
    for (int i = 1; i <= kSwitches; ++i) {
        const bool on = i % 2 == 1;
        ASSERT_TRUE(busy.call(static_cast<std::uint64_t>(i),
                              on ? "{\"set_always_on\":true}" : "{\"set_always_on\":false}"));
    }
    // The daemon hangs up at once, not only once the client has read what was written.
    pollfd hangup{idle.fd(), POLLRDHUP, 0};
    EXPECT_EQ(::poll(&hangup, 1, static_cast<int>(milliseconds(kSafetyTimeout).count())), 1)
        << "no hang-up before reading";
    EXPECT_TRUE(hangup.revents & POLLHUP) << hangup.revents;
    // Whatever reached the idle client before the drop, then the end of the stream.
    int pushes = 0;
    while (test::read_frame(idle.fd(), kSafetyTimeout)) ++pushes;
    char byte = 0;
    EXPECT_EQ(::recv(idle.fd(), &byte, 1, MSG_DONTWAIT), 0) << "connection still open";
    EXPECT_LT(pushes, 2 * kSwitches);
    EXPECT_TRUE(busy.call(kSwitches + 1, "\"get_daemon_status\""));
}

// A request written on the connection by a process other than the one that connected
// (here a child that inherited the socket) ends the connection unanswered; the client
// that connected was heard until then.
TEST_F(DevdHostileTest, AnotherProcessWritingOnAClientsConnectionEndsIt) {
    ASSERT_TRUE(daemon.start({"--registered"}));
    Conn conn(socket);
    ASSERT_TRUE(conn.call(1, "\"get_daemon_status\""));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(test::write_frame(conn.fd(), request(2, "\"get_account\"")) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not write";

    EXPECT_FALSE(test::read_frame(conn.fd(), kSafetyTimeout)) << "the child's request was answered";
    char byte = 0;
    EXPECT_EQ(::recv(conn.fd(), &byte, 1, MSG_DONTWAIT), 0) << "connection still open";
    EXPECT_NE(daemon.log().find("client 1: read failed: a process other than the checked peer "
                                "wrote on the connection"),
              std::string::npos);
    EXPECT_TRUE(Conn(socket).call(1, "\"get_app_settings\"")) << "the daemon stopped serving";
    expect_clean_stop();
}

// With its descriptors used up the daemon keeps its clients and takes new ones as
// soon as descriptors are free again.
TEST_F(DevdHostileTest, RunningOutOfDescriptorsPausesAccepting) {
#if defined(__SANITIZE_ADDRESS__)
    // Its type checks open a pipe for each new object type they meet, and report a
    // fault when they cannot.
    GTEST_SKIP() << "the address and undefined-behaviour build needs spare descriptors";
#endif
    constexpr rlim_t kLimit = 32;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);  // inherited by the daemon
    const bool started = daemon.start({"--registered"});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(started);

    Conn first(socket);
    ASSERT_TRUE(first.call(1, "\"get_daemon_status\""));
    std::vector<std::unique_ptr<Conn>> crowd;
    for (rlim_t i = 0; i < kLimit + 8; ++i) crowd.push_back(std::make_unique<Conn>(socket));
    // The last of the crowd waits unaccepted; the first client is still served.
    for (int id = 2; id < 6; ++id)
        ASSERT_TRUE(first.call(static_cast<std::uint64_t>(id), "\"get_account\""));
    EXPECT_FALSE(daemon.exit_status(false)) << "the daemon ended";

    crowd.clear();
    Conn late(socket);
    ASSERT_TRUE(late.connected());
    EXPECT_TRUE(late.call(1, "\"get_app_settings\""));
    EXPECT_NE(daemon.log().find("client"), std::string::npos);
    expect_clean_stop();
}

// What a client sends reaches the log with its control characters escaped: no forged
// line, no escape sequence for the terminal.
TEST_F(DevdHostileTest, LogsOutsideTextWithControlsEscaped) {
    ASSERT_TRUE(daemon.start({}));
    Conn conn(socket);
    const std::string forged = "loxo-devd: client 9 disconnected";
    auto refused = conn.call(7, "\"bogus\\u001b[31m\\r\\n" + forged + "\\u009b\\u007f\"");
    ASSERT_TRUE(refused);
    EXPECT_EQ(json::write_whole(*refused), "{\"ipc_status\":\"other_error\"}");
    expect_clean_stop();

    const std::string log = daemon.log();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find('\x7f'), std::string::npos);
    EXPECT_EQ(log.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
    EXPECT_NE(log.find("bogus\\x1b[31m\\x0d\\x0a" + forged + "\\xc2\\x9b\\x7f"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace loxo
