// loxo-cli against the development daemon on a private socket: a session of
// subcommands with their exact lines, listening for pushes, and the daemon going away.
#include <fnmatch.h>
#include <signal.h>

#include <iostream>
#include <sstream>

#include "cli_test_support.hpp"
#include "loxo/proto.hpp"
#include "loxo/testing/dev_daemon.hpp"
#include "tarn/testing/eventually.h"

namespace loxo_test {
namespace {

using namespace std::chrono_literals;

class DevDaemon : public PrivateSocketTest {
  protected:
    void SetUp() override {
        PrivateSocketTest::SetUp();
        ASSERT_TRUE(daemon_.start({"--status-delay-ms", "0"})) << "the daemon did not start";
        socket_ = daemon_.socket_path();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "daemon log:\n" << daemon_.log();
        PrivateSocketTest::TearDown();
    }
    // Waits until the daemon has logged `n` more accepted clients.
    void await_connections(int n) {
        const int awaited = connections_seen_ + n;
        ASSERT_TRUE(tarn::test::eventually([&] { return connections_logged() >= awaited; }, 10s))
            << "the daemon saw no connection";
        connections_seen_ = awaited;
    }
    int connections_logged() const {
        std::istringstream log(daemon_.log());
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.ends_with(" connected");
        return count;
    }
    void stop_daemon() {
        daemon_.signal(SIGTERM);
        daemon_.exit_status(true);
    }

    loxo::test::DevDaemon daemon_;
    int connections_seen_ = 0;
};

struct Step {
    std::vector<std::string> args;
    std::string printed;  // the answer's text, or a shell pattern of it when `pattern`
    bool pattern = false;
};

// One run per kind of answer, each as the real daemon gives it; the daemon's own rules
// are checked by its own tests.
TEST_F(DevDaemon, ASessionOfSubcommandsPrintsOneAnswerEach) {
    const auto hex = [](int n) {
        std::string out;
        while (n-- > 0) out += "[0-9a-f]";
        return out;
    };
    const std::string uuid = hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12);
    const Step steps[] = {
        {{"status"}, "RegistrationMissing"},
        {{"account"}, "MissingRegistration"},
        {{"register"}, "Success"},
        {{"status"}, "Disconnected"},
        {{"settings"}, loxo::to_display_string(loxo::AppSettings::initial())},
        {{"account"},
         "Account: Registration: " + uuid + "; ID: " + uuid +
             "; Role: Parent; Type: Free; Monthly premium data: [0-9]*; Monthly usage: [0-9]*;",
         true},
        {{"devices"}, R"(\[{"id":*}])", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.front());
        const Outcome outcome = cli(step.args);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const std::string prefix = "Command response: ";
        ASSERT_TRUE(outcome.out.starts_with(prefix) && outcome.out.ends_with("\n")) << outcome.out;
        const std::string text =
            outcome.out.substr(prefix.size(), outcome.out.size() - prefix.size() - 1);
        if (step.pattern) {
            EXPECT_EQ(fnmatch(step.printed.c_str(), text.c_str(), 0), 0) << text;
        } else {
            EXPECT_EQ(text, step.printed);
        }
    }
}

TEST_F(DevDaemon, ListeningPrintsThePushesOfOtherClientsUntilStopped) {
    ChildProcess listener({LOXO_CLI_PATH, "-l"}, env());
    // Without a subcommand nothing is sent and nothing printed; once the daemon has
    // counted the connection, the next change reaches the listener.
    await_connections(1);

    ASSERT_EQ(cli({"register"}).exit_status, 0);
    EXPECT_EQ(listener.read_line(5s), "Status update RegistrationInProgress");
    EXPECT_EQ(listener.read_line(5s), "Status update Disconnected");
    ASSERT_EQ(cli({"connect"}).exit_status, 0);
    EXPECT_EQ(listener.read_line(5s), "Status update Connecting");
    EXPECT_EQ(listener.read_line(5s), "Status update Connected");

    listener.send_signal(SIGINT);
    const Outcome outcome = listener.wait();
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.out, "");
}

TEST_F(DevDaemon, ListeningStatusPrintsTheUpdateAndTheAnswerAndKeepsRunning) {
    ChildProcess listener({LOXO_CLI_PATH, "-l", "status"}, env());
    EXPECT_EQ(listener.read_line(5s), "Status update RegistrationMissing");
    EXPECT_EQ(listener.read_line(5s), "Command response: RegistrationMissing");

    // Still running after its answer: it prints what another client changes, and only a
    // signal from outside ends it.
    ASSERT_EQ(cli({"register"}).exit_status, 0);
    EXPECT_EQ(listener.read_line(5s), "Status update RegistrationInProgress");
    listener.send_signal(SIGTERM);
    EXPECT_EQ(listener.wait().signal, SIGTERM);
}

TEST_F(DevDaemon, TheDaemonStoppingEndsAListeningClient) {
    ChildProcess listener({LOXO_CLI_PATH, "-l"}, env());
    ChildProcess waiting({LOXO_CLI_PATH}, env());
    await_connections(2);
    stop_daemon();

    const Outcome listened = listener.wait();
    EXPECT_EQ(listened.exit_status, 101);
    EXPECT_EQ(listened.out, "Status update IPCError\n");
    EXPECT_NE(listened.err.find("Daemon connection lost"), std::string::npos);

    const Outcome waited = waiting.wait();
    EXPECT_EQ(waited.exit_status, 101);
    EXPECT_EQ(waited.out, "");
    EXPECT_NE(waited.err.find("Daemon connection lost"), std::string::npos) << waited.err;
}

}  // namespace
}  // namespace loxo_test
