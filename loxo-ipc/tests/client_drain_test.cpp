// A daemon that answers and then goes, while the client has a request to write: every
// answer it sent reaches its callback before the handler hears IPCError, also when
// the client's write meets the end before its read does.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loxo/client.hpp"
#include "recorder.hpp"
#include "scripted_daemon.hpp"
#include "tarn/testing/eventually.h"
#include "thread_pause.hpp"

namespace loxo::test {
namespace {

struct GoneRow {
    const char* name;
    // A request of ours left unread when the daemon closes makes the close a reset.
    bool reset;
};

void PrintTo(const GoneRow& row, std::ostream* os) {
    *os << row.name;
}

class DaemonGoneWhileWritingTest : public ::testing::TestWithParam<GoneRow> {};

// The client's thread is held while the request is queued and the daemon answers
// and closes, so that it finds the request first and the answers behind it: its
// write fails before its read has seen anything.
TEST_P(DaemonGoneWhileWritingTest, AnswersSentBeforeTheEndReachTheirCallbacks) {
    constexpr int kAnswered = 3;
    ScriptedDaemon daemon;
    // What the client's thread records to outlives the client.
    Recorder<std::string> events;
    Recorder<pid_t> client_thread;
    std::vector<std::uint64_t> ids;
    std::vector<std::string> expected;
    auto client = IpcClient::create();
    ASSERT_TRUE(client) << client.error().message();
    client->status_callback([&](DaemonStatus s) { events.add(std::string(debug_name(s))); });
    Fd peer = daemon.accept();

    for (int i = 0; i < kAnswered; ++i) {
        auto name = "answer " + std::to_string(i);
        expected.push_back(name);
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                         ResponseCallback::status([&, name](IpcStatus) { events.add(name); }));
        ids.push_back(read_request(peer.get()).id);
    }
    expected.push_back(std::string(debug_name(DaemonStatus::IPCError)));

    // The client's thread, learnt from an answer.
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([&](IpcStatus) {
                         client_thread.add(static_cast<pid_t>(::syscall(SYS_gettid)));
                     }));
    const std::uint64_t probe = read_request(peer.get()).id;
    ASSERT_TRUE(write_frame(peer.get(), message(probe, R"({"ipc_status":"success"})")));
    ASSERT_TRUE(client_thread.wait_for(1));
    const pid_t tid = client_thread.values()[0];
    if (GetParam().reset) {
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                         ResponseCallback::status([&](IpcStatus) { events.add("unanswered"); }));
        pollfd arrived{peer.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&arrived, 1, 5000), 1) << "the request to leave unread did not come";
    }
    // Everything written, the client's thread waits for the socket.
    ASSERT_TRUE(tarn::test::eventually([&] {
        const long call = waiting_in(tid);
        return call == SYS_epoll_wait || call == SYS_epoll_pwait;
    })) << "the client's thread never waited for the socket";

    ThreadPause pause;
    ASSERT_TRUE(pause.hold(tid));
    // A request to write, then the answers and the end behind it.
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([&](IpcStatus) { events.add("after the end"); }));
    std::string answers;
    for (auto id : ids) answers += frame(message(id, R"({"ipc_status":"success"})"));
    ASSERT_TRUE(write_raw(peer.get(), answers));
    peer.reset();
    pause.resume();

    const bool all_came = events.wait_for(expected.size());
    EXPECT_EQ(events.values(), expected);
    ASSERT_TRUE(all_came);
}

INSTANTIATE_TEST_SUITE_P(Ends, DaemonGoneWhileWritingTest,
                         ::testing::Values(GoneRow{"CleanClose", false}, GoneRow{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loxo::test
