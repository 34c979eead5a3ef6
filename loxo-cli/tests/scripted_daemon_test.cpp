// loxo-cli against a scripted daemon: the exact frame each subcommand writes, how
// each kind of answer is printed, and how the program ends when the daemon fails it.
#include <signal.h>

#include "cli_test_support.hpp"
#include "loxo/proto.hpp"
#include "support/scripted_peer.hpp"

namespace loxo_test {
namespace {

using loxo::DaemonStatus;
using loxo::IpcResponse;
using loxo::IpcResponseWrapper;
using loxo::IpcStatus;
using namespace std::chrono_literals;

std::string answer(IpcResponse::Payload payload, std::uint64_t id = 1) {
    return IpcResponseWrapper{id, IpcResponse{std::move(payload)}}.to_string();
}

std::string ssid_json(std::string_view name) {
    std::string out = "{\"len\":" + std::to_string(name.size()) + ",\"ssid\":[";
    for (std::size_t i = 0; i < 32; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    }
    return out + "]}";
}

loxo::AppSettings sample_settings() {
    loxo::AppSettings s = loxo::AppSettings::initial();
    s.families = loxo::Families::Full;
    s.disable_for_networks[3] = *loxo::TrustedSSID::try_from(std::string_view("caf\u00e9"));
    return s;
}

loxo::Account sample_account() {
    loxo::Account a;
    a.registration.fill(0xab);
    a.id.fill(0x01);
    a.account_type = loxo::LoxoAccountType::Limited;
    a.premium_data = 5;
    a.usage = 7;
    return a;
}

const std::string k32 = "abcdefghijklmnopqrstuvwxyz012345";

struct Row {
    std::vector<std::string> args;
    std::string request;  // the JSON of the one frame written
    std::string reply;
    std::string printed;
};

class ScriptedDaemon : public PrivateSocketTest {};

// One run per kind of answer; which request each subcommand sends is checked by the
// parse table's test.
TEST_F(ScriptedDaemon, EachKindOfAnswerIsPrintedAsItsLine) {
    const Row rows[] = {
        {{"connect"},
         R"({"id":1,"request":"connect"})",
         answer(IpcStatus::Success),
         "Command response: Success\n"},
        // The daemon answers the status request with a push.
        {{"status"},
         R"({"id":1,"request":"get_daemon_status"})",
         answer(DaemonStatus::DisabledForNetwork),
         "Command response: DisabledForNetwork\n"},
        {{"settings"},
         R"({"id":1,"request":"get_app_settings"})",
         answer(sample_settings()),
         "Command response: " + loxo::to_display_string(sample_settings()) + "\n"},
        {{"account"},
         R"({"id":1,"request":"get_account"})",
         answer(sample_account()),
         "Command response: " + loxo::to_debug_string(sample_account()) + "\n"},
        {{"devices"},
         R"({"id":1,"request":"get_devices"})",
         answer(std::string("[{\"name\":\"M\u00fcller's \\\"laptop\\\"\"}]\n\tend")),
         "Command response: [{\"name\":\"M\u00fcller's \\\"laptop\\\"\"}]\n\tend\n"},
        // An argument goes from the command line into the frame byte for byte.
        {{"add-ssid", "caf\u00e9"},
         R"({"id":1,"request":{"set_trusted_s_s_i_d":)" + ssid_json("caf\u00e9") + "}}",
         answer(IpcStatus::TrustedSSIDLimitReached),
         "Command response: TrustedSSIDLimitReached\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front() + " answered by " + row.reply);
        ScriptedPeer peer(socket_, Script{.replies = {row.reply}});
        const Outcome outcome = cli(row.args);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, row.printed);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(peer.frames(), std::vector<std::string>{row.request});
    }
}

TEST_F(ScriptedDaemon, AnswersThatDoNotEndTheWait) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> replies;
        std::string printed;
    };
    const Case cases[] = {
        // A push that is not the answer, and an answer to a request never made.
        {{"connect"},
         {answer(DaemonStatus::Connecting, 1), answer(IpcStatus::Success, 9),
          answer(IpcStatus::Success)},
         "Command response: Success\n"},
        // A daemon that answers the status request with a status code: one line only.
        {{"status"},
         {answer(IpcStatus::Success), answer(DaemonStatus::Connected)},
         "Command response: Success\n"},
        {{"settings"},
         {"not json", "", answer(sample_settings())},
         "Command response: " + loxo::to_display_string(sample_settings()) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ScriptedPeer peer(socket_, Script{.replies = c.replies});
        const Outcome outcome = cli(c.args);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.printed);
        EXPECT_EQ(peer.frames().size(), 1u);
    }
}

TEST_F(ScriptedDaemon, DaemonGoingAwayBeforeTheAnswerEndsTheProgram) {
    const std::vector<std::vector<std::string>> invocations = {
        {"connect"}, {"status"}, {"settings"}, {"devices"}, {"-l", "account"}};
    for (const auto& args : invocations) {
        SCOPED_TRACE(args.back());
        ScriptedPeer peer(socket_, Script{.replies = {}, .hang_up = true});
        const Outcome outcome = cli(args);
        EXPECT_EQ(outcome.exit_status, 101);
        EXPECT_NE(outcome.err.find("Daemon connection lost"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, args.front() == "-l" ? "Status update IPCError\n" : "");
        EXPECT_EQ(peer.frames().size(), 1u);
    }
}

// How SSIDs are counted is checked by the parse table's test; here, what a refusal does.
TEST_F(ScriptedDaemon, AnSsidOver32BytesIsRefusedAndNothingIsSent) {
    for (const std::string command : {"add-ssid", "rm-ssid"}) {
        SCOPED_TRACE(command);
        ScriptedPeer peer(socket_, Script{});
        const Outcome outcome = cli({command, k32 + "6"});
        EXPECT_EQ(outcome.exit_status, 101);
        EXPECT_NE(outcome.err.find("SSIDs are at most 32 bytes long"), std::string::npos);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(peer.frames().empty());
    }
}

TEST_F(ScriptedDaemon, WithoutADaemonEveryParsedInvocationFailsWith101) {
    // Nothing listens on the private socket path.
    const std::vector<std::vector<std::string>> invocations = {
        {"connect"}, {"settings"}, {"set-mode", "dot"}, {"add-ssid", "x"}, {"-l"}, {}};
    for (const auto& args : invocations) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.back());
        const Outcome outcome = cli(args);
        EXPECT_EQ(outcome.exit_status, 101);
        EXPECT_NE(outcome.err.find("Daemon connection failed"), std::string::npos);
        EXPECT_EQ(outcome.out, "");
    }
    // A usage error is reported before anything connects.
    const Outcome usage = cli({"set-mode", "dns"});
    EXPECT_EQ(usage.exit_status, 1);
    EXPECT_EQ(usage.err.find("Daemon connection failed"), std::string::npos);
}

TEST_F(ScriptedDaemon, ListeningPrintsEveryPushAroundTheAnswerAndKeepsRunning) {
    ScriptedPeer peer(
        socket_, Script{.replies = {answer(DaemonStatus::Disconnecting), answer(IpcStatus::Success),
                                    answer(DaemonStatus::Disconnected, 0)}});
    ChildProcess cli({LOXO_CLI_PATH, "-l", "disconnect"}, env());
    EXPECT_EQ(cli.read_line(5s), "Status update Disconnecting");
    EXPECT_EQ(cli.read_line(5s), "Command response: Success");
    EXPECT_EQ(cli.read_line(5s), "Status update Disconnected");
    // Still running after the answer: only a signal from outside ends it.
    EXPECT_EQ(cli.read_line(100ms), std::nullopt);
    cli.send_signal(SIGTERM);
    EXPECT_EQ(cli.wait().signal, SIGTERM);
    EXPECT_EQ(peer.frames(), std::vector<std::string>{R"({"id":1,"request":"disconnect"})"});
}

}  // namespace
}  // namespace loxo_test
