// get_daemon_status: the daemon pushes its status and answers the request with an
// ipc_status of its own. A push never completes the request; a daemon that answers
// with the push alone leaves only a bounded number of requests waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "loxo/client.hpp"
#include "loxo/ipc.h"
#include "loxo/testing/dev_daemon.hpp"
#include "recorder.hpp"
#include "scripted_daemon.hpp"
#include "tarn/testing/eventually.h"

namespace loxo::test {
namespace {

const char* const kPush = R"({"status":"Connected"})";
const char* const kSuccess = R"({"ipc_status":"success"})";

void record_daemon_status(::DaemonStatus status, void* out) {
    static_cast<Recorder<std::string>*>(out)->add(
        std::string(debug_name(static_cast<DaemonStatus>(status))));
}

TEST(StatusRequestTest, APushThenItsAnswerCallTheHandlerAndTheCallbackOnceEach) {
    ScriptedDaemon daemon;
    Recorder<std::string> events;
    IpcClientHandle* client = ipc_create();
    ASSERT_NE(client, nullptr);
    Fd peer = daemon.accept();
    // The registration asks for the status itself.
    ipc_set_status_callback(client, record_daemon_status, &events);
    const auto registration = read_request(peer.get());
    EXPECT_EQ(registration.request, IpcRequest(IpcRequest::Kind::GetDaemonStatus));
    client->send_msg(IpcRequest(IpcRequest::Kind::GetDaemonStatus),
                     ResponseCallback::status([&](IpcStatus s) {
                         events.add("callback " + std::string(debug_name(s)));
                     }));
    const auto asked = read_request(peer.get());
    for (auto id : {registration.id, asked.id})
        ASSERT_TRUE(
            write_raw(peer.get(), frame(message(id, kPush)) + frame(message(id, kSuccess))));
    // A status request behind them shows that everything before it was dispatched.
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([&](IpcStatus) { events.add("last"); }));
    ASSERT_TRUE(write_frame(peer.get(), message(read_request(peer.get()).id, kSuccess)));
    ASSERT_TRUE(events.wait_for(4));
    EXPECT_EQ(events.values(),
              (std::vector<std::string>{"Connected", "Connected", "callback Success", "last"}));
    ipc_dispose(client);
}

// Only the newest status requests that a push carried are kept: the oldest beyond
// them is dropped uncalled, so its late answer is one nobody waits for.
TEST(StatusRequestTest, OnlyTheNewestPushedStatusRequestsWaitForTheirAnswer) {
    constexpr std::size_t kKept = IpcClient::kPushedStatusRequestsKept;
    ScriptedDaemon daemon;
    // What the client's thread records to outlives the client.
    Recorder<std::string> statuses;
    Recorder<std::uint64_t> called;
    auto client = IpcClient::create();
    ASSERT_TRUE(client) << client.error().message();
    Fd peer = daemon.accept();
    client->status_callback([&](DaemonStatus s) { statuses.add(std::string(debug_name(s))); });
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i <= kKept; ++i) {
        client->send_msg(IpcRequest(IpcRequest::Kind::GetDaemonStatus),
                         ResponseCallback::status([&called, i](IpcStatus) { called.add(i); }));
        ids.push_back(read_request(peer.get()).id);
    }
    std::string pushes, answers;
    for (auto id : ids) pushes += frame(message(id, kPush));
    for (auto id : ids) answers += frame(message(id, kSuccess));
    ASSERT_TRUE(write_raw(peer.get(), pushes + answers));
    ASSERT_TRUE(called.wait_for(kKept));
    ASSERT_TRUE(statuses.wait_for(kKept + 2));
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 1; i <= kKept; ++i) expected.push_back(i);
    EXPECT_EQ(called.values(), expected);
    EXPECT_EQ(statuses.values().back(), debug_name(DaemonStatus::IPCError));
    EXPECT_EQ(statuses.values().size(), kKept + 2);
}

// The development daemon answers a status request with the push alone. Asked again
// and again, the client keeps no more than a bounded number of them waiting.
TEST(StatusRequestTest, StatusRequestsAnsweredByPushesAloneLeaveABoundedNumberWaiting) {
    constexpr int kRequests = 200000;
    DevDaemon daemon;
    ASSERT_TRUE(daemon.start({"--registered", "--status-delay-ms", "0"})) << daemon.log();
    ::setenv("LOXO_SOCKET_PATH", daemon.socket_path().c_str(), 1);
    std::atomic<int> pushes{0}, errors{0};
    auto client = IpcClient::create();
    ASSERT_TRUE(client) << client.error().message();
    client->status_callback([&](DaemonStatus s) {
        ++pushes;
        if (s == DaemonStatus::IPCError) ++errors;
    });
    // Each waiting request holds one reference.
    auto waiting = std::make_shared<int>(0);
    for (int i = 0; i < kRequests; ++i)
        client->send_msg(IpcRequest(IpcRequest::Kind::GetDaemonStatus),
                         ResponseCallback::status([waiting](IpcStatus) { ++*waiting; }));
    ASSERT_TRUE(tarn::test::eventually([&] { return pushes >= kRequests; }))
        << "pushes received: " << pushes << "; daemon log:\n"
        << daemon.log().substr(0, 2000);
    EXPECT_LE(static_cast<std::size_t>(waiting.use_count() - 1),
              IpcClient::kPushedStatusRequestsKept);
    EXPECT_EQ(*waiting, 0) << "a push called a request's callback";
    EXPECT_EQ(errors.load(), 0);
}

}  // namespace
}  // namespace loxo::test
