// The client against a scripted daemon on a real socket: dispatch, pushes, faults in
// the stream, connection loss and disposal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loxo/client.hpp"
#include "loxo/proto/json.hpp"
#include "recorder.hpp"
#include "scripted_daemon.hpp"
#include "tarn/testing/eventually.h"
#include "tarn/testing/unix_address.h"

namespace loxo::test {
namespace {

using Kind = ResponseCallback::Kind;

// What one callback received, as text: the status and the record ("zero" when all
// zero), or the text ("null" when none).
struct Delivered {
    IpcStatus status;
    std::string value;
    bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
    return os << debug_name(d.status) << " " << d.value;
}

std::vector<Delivered> only(IpcStatus status, std::string value) {
    return {Delivered{status, std::move(value)}};
}

template <class Record>
std::string describe(const Record& record) {
    return record == Record{} ? "zero" : to_debug_string(record);
}

ResponseCallback recording(Kind kind, Recorder<Delivered>& out) {
    switch (kind) {
        case Kind::Status:
            return ResponseCallback::status([&out](IpcStatus s) { out.add({s, ""}); });
        case Kind::Settings:
            return ResponseCallback::settings([&out](IpcStatus s, AppSettings r) {
                out.add({s, describe(r)});
            });
        case Kind::Stats:
            return ResponseCallback::stats([&out](IpcStatus s, LoxoStats r) {
                out.add({s, describe(r)});
            });
        case Kind::Account:
            return ResponseCallback::account([&out](IpcStatus s, Account r) {
                out.add({s, describe(r)});
            });
        case Kind::Text:
            break;
    }
    return ResponseCallback::text([&out](IpcStatus s, const char* t) {
        out.add({s, t ? t : "null"});
    });
}

std::string answer_json(const IpcResponse& response) {
    return json::write_whole(response);
}

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = IpcClient::create();
        ASSERT_TRUE(created) << created.error().message();
        client.emplace(std::move(*created));
        client->status_callback([this](DaemonStatus s) {
            statuses.add({s, std::this_thread::get_id()});
        });
        peer = daemon.accept();
    }

    // Sends a request and returns the id the daemon saw.
    std::uint64_t request(Kind kind, Recorder<Delivered>& out) {
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect), recording(kind, out));
        return read_request(peer.get()).id;
    }

    // The client's thread id, learnt from a callback.
    long client_thread() {
        Recorder<long> tid;
        client->send_msg(
            IpcRequest(IpcRequest::Kind::Connect),
            ResponseCallback::status([&](IpcStatus) { tid.add(::syscall(SYS_gettid)); }));
        const auto id = read_request(peer.get()).id;
        EXPECT_TRUE(write_frame(peer.get(), message(id, R"({"ipc_status":"success"})")));
        EXPECT_TRUE(tid.wait_for(1));
        return tid.values().empty() ? 0 : tid.values()[0];
    }
    // True once that thread has ended (within a few seconds).
    static bool thread_ends(long tid) {
        const auto task = "/proc/self/task/" + std::to_string(tid);
        return tarn::test::eventually([&] { return !std::filesystem::exists(task); },
                                      std::chrono::seconds(5));
    }

    // Disposed before the peer closes, so no handler of a finished test body runs.
    void TearDown() override { client.reset(); }

    ScriptedDaemon daemon;
    Recorder<std::pair<DaemonStatus, std::thread::id>> statuses;
    Fd peer;
    std::optional<IpcClient> client;
};

// Every row of the dispatch table: callback kind x kind of answer.
struct DispatchRow {
    const char* name;
    Kind kind;
    IpcResponse answer;
    Delivered expected;
};

void PrintTo(const DispatchRow& row, std::ostream* os) {
    *os << row.name;
}

const AppSettings kSettings = AppSettings::initial();
const LoxoStats kStats{true, 12, 3000, 4000, 25, 0.25f};
const Account kAccount{{1, 2, 3}, {4, 5, 6}, LoxoAccountRole::Child, LoxoAccountType::Unlimited,
                       7,         8};

std::vector<DispatchRow> dispatch_rows() {
    return {
        {"StatusGetsStatus", Kind::Status, {IpcStatus::ApiError}, {IpcStatus::ApiError, ""}},
        {"StatusGetsRecord", Kind::Status, {kStats}, {IpcStatus::CriticalError, ""}},
        {"SettingsGetsStatus",
         Kind::Settings,
         {IpcStatus::StorageError},
         {IpcStatus::StorageError, "zero"}},
        {"SettingsGetsSettings",
         Kind::Settings,
         {kSettings},
         {IpcStatus::Success, to_debug_string(kSettings)}},
        {"SettingsGetsStats", Kind::Settings, {kStats}, {IpcStatus::CriticalError, "zero"}},
        {"StatsGetsSuccess", Kind::Stats, {IpcStatus::Success}, {IpcStatus::Success, "zero"}},
        {"StatsGetsStats", Kind::Stats, {kStats}, {IpcStatus::Success, to_debug_string(kStats)}},
        {"StatsGetsAccount", Kind::Stats, {kAccount}, {IpcStatus::CriticalError, "zero"}},
        {"AccountGetsStatus",
         Kind::Account,
         {IpcStatus::MissingRegistration},
         {IpcStatus::MissingRegistration, "zero"}},
        {"AccountGetsAccount",
         Kind::Account,
         {kAccount},
         {IpcStatus::Success, to_debug_string(kAccount)}},
        {"AccountGetsText", Kind::Account, {std::string("x")}, {IpcStatus::CriticalError, "zero"}},
        {"TextGetsSuccess", Kind::Text, {IpcStatus::Success}, {IpcStatus::Success, "null"}},
        {"TextGetsText",
         Kind::Text,
         {std::string("[{\"id\":\"a\"}]")},
         {IpcStatus::Success, "[{\"id\":\"a\"}]"}},
        {"TextWithNul",
         Kind::Text,
         {std::string("a\0b", 3)},
         {IpcStatus::StringConversionError, "null"}},
        {"TextGetsSettings", Kind::Text, {kSettings}, {IpcStatus::CriticalError, "null"}},
    };
}

class DispatchTest : public ClientTest, public ::testing::WithParamInterface<DispatchRow> {};

TEST_P(DispatchTest, CallbackReceivesWhatTheAnswerMeansForItsKind) {
    Recorder<Delivered> got;
    const auto id = request(GetParam().kind, got);
    ASSERT_TRUE(write_frame(peer.get(), message(id, answer_json(GetParam().answer))));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.values(), std::vector{GetParam().expected});
    EXPECT_TRUE(statuses.values().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, DispatchTest, ::testing::ValuesIn(dispatch_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, StatusPushWithPendingIdGoesToHandlerAndLeavesRequestPending) {
    Recorder<Delivered> got;
    const auto id = request(Kind::Status, got);
    ASSERT_TRUE(write_frame(peer.get(), message(id, R"({"status":"Connected"})")));
    ASSERT_TRUE(statuses.wait_for(1));
    EXPECT_EQ(statuses.values()[0].first, DaemonStatus::Connected);
    ASSERT_TRUE(write_frame(peer.get(), message(id, R"({"ipc_status":"success"})")));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.values(), only(IpcStatus::Success, ""));
    EXPECT_EQ(statuses.values().size(), 1u);
}

TEST_F(ClientTest, UnknownIdReportsIpcErrorOnceAndDispatchGoesOn) {
    Recorder<Delivered> got;
    const auto id = request(Kind::Status, got);
    ASSERT_TRUE(write_frame(peer.get(), message(id + 41, R"({"ipc_status":"success"})")));
    ASSERT_TRUE(write_frame(peer.get(), message(id, R"({"ipc_status":"other_error"})")));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.values(), only(IpcStatus::OtherError, ""));
    ASSERT_EQ(statuses.values().size(), 1u);
    EXPECT_EQ(statuses.values()[0].first, DaemonStatus::IPCError);
    EXPECT_FALSE(client->closed());
}

TEST_F(ClientTest, UnreadableFramesAreDropped) {
    Recorder<Delivered> got;
    const auto id = request(Kind::Text, got);
    const std::string bad[] = {
        "",
        "garbage",
        "{\"id\":1}",
        "{\"id\":1,\"response\":\"ipc_status\"}",
        "\xff\xfe{",
        "{\"id\":1,\"response\":{\"string\":\"a\"}} x",
        // Longer than the client reads: cut to its first 65,536 bytes, which do not parse.
        message(id, "{\"string\":\"" + std::string(70000, 'x') + "\"}"),
    };
    for (const std::string& bytes : bad) ASSERT_TRUE(write_frame(peer.get(), bytes));
    ASSERT_TRUE(write_frame(peer.get(), message(id, R"({"string":"after"})")));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.values(), only(IpcStatus::Success, "after"));
    EXPECT_TRUE(statuses.values().empty());
}

// Requests written between the bytes of one answer never cut that answer.
TEST_F(ClientTest, FrameArrivingByteByByteAmongRequestsIsReadWhole) {
    Recorder<Delivered> got;
    const auto id = request(Kind::Text, got);
    const std::string answer = frame(message(id, R"({"string":"piecewise"})"));
    Recorder<Delivered> others;
    std::vector<std::uint64_t> other_ids;
    for (char byte : answer) {
        ASSERT_TRUE(write_raw(peer.get(), std::string_view(&byte, 1)));
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect), recording(Kind::Status, others));
        other_ids.push_back(read_request(peer.get()).id);
    }
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.values(), only(IpcStatus::Success, "piecewise"));
    for (auto other : other_ids)
        ASSERT_TRUE(write_frame(peer.get(), message(other, R"({"ipc_status":"success"})")));
    ASSERT_TRUE(others.wait_for(other_ids.size()));
    EXPECT_TRUE(statuses.values().empty());
}

TEST_F(ClientTest, DaemonClosingMidFrameClosesTheClientForGood) {
    const long tid = client_thread();
    ASSERT_NE(tid, 0);

    ASSERT_TRUE(
        write_raw(peer.get(), frame(message(1, R"({"ipc_status":"success"})")).substr(0, 9)));
    peer.reset();
    ASSERT_TRUE(statuses.wait_for(1));
    EXPECT_EQ(statuses.values()[0].first, DaemonStatus::IPCError);
    EXPECT_NE(statuses.values()[0].second, std::this_thread::get_id());
    EXPECT_TRUE(client->closed());

    // A later request: IPCError on this thread, the callback dropped uncalled.
    auto token = std::make_shared<int>(0);
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([token](IpcStatus) { ++*token; }));
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(*token, 0);
    ASSERT_EQ(statuses.values().size(), 2u);
    EXPECT_EQ(statuses.values()[1], std::pair(DaemonStatus::IPCError, std::this_thread::get_id()));

    EXPECT_TRUE(thread_ends(tid)) << "the runtime thread goes on";
}

// What a status handler holds, destroyed with it: whether that happened while the
// handler ran.
std::atomic<bool> handler_running{false};
std::atomic<int> held_destroyed{0}, held_destroyed_while_running{0};
struct HeldByHandler {
    ~HeldByHandler() {
        ++held_destroyed;
        if (handler_running) ++held_destroyed_while_running;
    }
};

// "Start over on IPCError": a request made on a closed client reports IPCError on the
// calling thread, and a handler that disposes of its client right there must not have
// the client's state, itself included, freed under its feet.
TEST_F(ClientTest, AHandlerMayDisposeOfItsClosedClientOnTheCallingThread) {
    const long tid = client_thread();
    ASSERT_NE(tid, 0);
    Recorder<std::thread::id> errors;
    client->status_callback([this, &errors, held = std::make_shared<HeldByHandler>(),
                             caller = std::this_thread::get_id()](DaemonStatus s) {
        handler_running = true;
        const bool on_caller = std::this_thread::get_id() == caller;
        if (s == DaemonStatus::IPCError) errors.add(std::this_thread::get_id());
        if (on_caller) client.reset();  // nothing of the handler is touched after this
        handler_running = false;
    });
    peer.reset();
    ASSERT_TRUE(errors.wait_for(1));
    // Once the client's thread has ended, the client is all that holds its state.
    ASSERT_TRUE(thread_ends(tid));
    held_destroyed = held_destroyed_while_running = 0;
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([](IpcStatus) {}));
    EXPECT_EQ(errors.values().size(), 2u);
    EXPECT_FALSE(client.has_value());
    EXPECT_EQ(held_destroyed_while_running.load(), 0) << "the handler was freed while it ran";
    EXPECT_EQ(held_destroyed.load(), 1) << "the handler outlived its client";
}

// A daemon that crashes right after answering, with a request of ours still unread in
// its socket, resets the connection: every answer it sent still reaches its callback,
// and only then does the handler hear IPCError, also when the callbacks queue further
// requests, whose writes then fail. The answers and the reset may reach the client
// together or one after the other, so the crash is played several times.
struct ResetRow {
    const char* name;
    bool callbacks_send;
};

void PrintTo(const ResetRow& row, std::ostream* os) {
    *os << row.name;
}

class ClientResetTest : public ::testing::TestWithParam<ResetRow> {};

TEST_P(ClientResetTest, AnswersSentBeforeAResetReachTheirCallbacksFirst) {
    constexpr int kRounds = 10, kAnswered = 9;
    ScriptedDaemon daemon;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Recorder<std::string> events;
        auto client = IpcClient::create();
        ASSERT_TRUE(client) << client.error().message();
        client->status_callback(
            [&events](DaemonStatus s) { events.add(std::string(debug_name(s))); });
        Fd peer = daemon.accept();
        std::vector<std::string> expected;
        for (int i = 0; i <= kAnswered; ++i) {
            auto name = "answer " + std::to_string(i);
            if (i < kAnswered) expected.push_back(name);
            client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                             ResponseCallback::status([&, name](IpcStatus) {
                                 events.add(name);
                                 if (GetParam().callbacks_send)
                                     client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                                                      ResponseCallback::status([](IpcStatus) {}));
                             }));
        }
        expected.push_back(std::string(debug_name(DaemonStatus::IPCError)));
        std::string answers;
        for (int i = 0; i < kAnswered; ++i)
            answers += frame(message(read_request(peer.get()).id, R"({"ipc_status":"success"})"));
        pollfd last{peer.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&last, 1, 5000 * tarn::test::kTimeScale), 1)
            << "the last request did not arrive";
        ASSERT_TRUE(write_raw(peer.get(), answers));
        peer.reset();  // with the last request unread: a reset
        const bool all_came = events.wait_for(expected.size());
        EXPECT_EQ(events.values(), expected);
        ASSERT_TRUE(all_came);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientResetTest,
                         ::testing::Values(ResetRow{"NothingMoreToSend", false},
                                           ResetRow{"CallbacksQueueRequests", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A daemon that stops reading but keeps its socket open: the next write fails, and that
// ends the client as a lost connection does. The request is reported, never just lost.
TEST_F(ClientTest, FailedWriteClosesTheClient) {
    ASSERT_EQ(::shutdown(peer.get(), SHUT_RD), 0);
    auto token = std::make_shared<int>(0);
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([token](IpcStatus) { ++*token; }));
    ASSERT_TRUE(statuses.wait_for(1));
    EXPECT_EQ(statuses.values()[0].first, DaemonStatus::IPCError);
    EXPECT_TRUE(client->closed());

    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([token](IpcStatus) { ++*token; }));
    ASSERT_EQ(statuses.values().size(), 2u);
    EXPECT_EQ(statuses.values()[1], std::pair(DaemonStatus::IPCError, std::this_thread::get_id()));
    EXPECT_EQ(*token, 0);
}

TEST_F(ClientTest, HandlerMakingARequestWhileClosingDoesNotDeadlock) {
    Recorder<DaemonStatus> seen;
    client->status_callback([&](DaemonStatus s) {
        seen.add(s);
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                         ResponseCallback::status([](IpcStatus) {}));
    });
    peer.reset();
    ASSERT_TRUE(seen.wait_for(1));
    client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                     ResponseCallback::status([](IpcStatus) {}));
    EXPECT_EQ(seen.values(), (std::vector{DaemonStatus::IPCError, DaemonStatus::IPCError}));
}

TEST_F(ClientTest, ReplacedHandlerIsNeverCalledAgain) {
    Recorder<DaemonStatus> second;
    client->status_callback([&](DaemonStatus s) { second.add(s); });
    ASSERT_TRUE(write_frame(peer.get(), message(5, R"({"status":"Reconnecting"})")));
    ASSERT_TRUE(second.wait_for(1));
    EXPECT_EQ(second.values(), std::vector{DaemonStatus::Reconnecting});
    EXPECT_TRUE(statuses.values().empty());
}

TEST_F(ClientTest, DisposalDropsPendingCallbacksUncalled) {
    std::atomic<int> called{0};
    auto token = std::make_shared<int>(0);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                         ResponseCallback::status([&called, token](IpcStatus) { ++called; }));
        ids.push_back(read_request(peer.get()).id);
    }
    std::weak_ptr<int> watch = token;
    token.reset();
    client.reset();
    for (auto id : ids) write_frame(peer.get(), message(id, R"({"ipc_status":"success"})"));
    EXPECT_TRUE(wait_for_eof(peer.get()));
    EXPECT_TRUE(tarn::test::eventually([&] { return watch.expired(); }, std::chrono::seconds(5)));
    EXPECT_EQ(called.load(), 0);
    EXPECT_TRUE(statuses.values().empty());
}

TEST_F(ClientTest, NoCallbackRunsOnceDisposalHasReturned) {
    constexpr int kRequests = 2000;
    std::atomic<bool> disposed{false};
    std::atomic<int> called{0}, late{0};
    for (int i = 0; i < kRequests; ++i)
        client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                         ResponseCallback::status([&](IpcStatus) {
                             if (disposed) ++late;
                             ++called;
                         }));
    std::string answers;
    for (int i = 0; i < kRequests; ++i)
        answers += frame(message(read_request(peer.get()).id, R"({"ipc_status":"success"})"));
    std::thread writer([&] { write_raw(peer.get(), answers); });
    // The writer is joined below whatever the wait's outcome.
    EXPECT_TRUE(tarn::test::eventually([&] { return called != 0; })) << "no answer was called back";
    client.reset();
    disposed = true;
    writer.join();
    EXPECT_TRUE(wait_for_eof(peer.get()));
    EXPECT_EQ(late.load(), 0);
    EXPECT_LT(called.load(), kRequests + 1);
}

// The application's bridge can lose its last reference inside one of its callbacks, so
// that the client is disposed on its own thread: disposal returns there, the answers
// behind it go uncalled, and the connection ends.
TEST_F(ClientTest, DisposalFromItsOwnCallbackReturnsAndEndsTheClient) {
    // Shared with the callbacks, so that a disposal that never returns fails the test
    // instead of taking the fixture down with it.
    auto doomed = std::make_shared<std::optional<IpcClient>>(std::move(*client));
    client.reset();
    auto returned = std::make_shared<Recorder<bool>>();
    auto later = std::make_shared<std::atomic<int>>(0);
    (*doomed)->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                        ResponseCallback::status([doomed, returned](IpcStatus) {
                            doomed->reset();
                            returned->add(true);
                        }));
    (*doomed)->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                        ResponseCallback::status([later](IpcStatus) { ++*later; }));
    const auto first = read_request(peer.get()).id;
    const auto second = read_request(peer.get()).id;
    ASSERT_TRUE(write_raw(peer.get(), frame(message(first, R"({"ipc_status":"success"})")) +
                                          frame(message(second, R"({"ipc_status":"success"})"))));
    ASSERT_TRUE(returned->wait_for(1)) << "disposal did not return";
    EXPECT_TRUE(wait_for_eof(peer.get()));
    EXPECT_EQ(later->load(), 0);
    EXPECT_TRUE(statuses.values().empty());
}

TEST_F(ClientTest, IdsStartAtOneAndStayUniqueAcrossThreads) {
    constexpr int kThreads = 8, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
                                 ResponseCallback::status([](IpcStatus) {}));
        });
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kThreads * kEach; ++i) ids.push_back(read_request(peer.get()).id);
    for (auto& t : threads) t.join();
    std::sort(ids.begin(), ids.end());
    std::vector<std::uint64_t> expected(kThreads * kEach);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(ids, expected);
}

TEST_F(ClientTest, RequestsQueuedTogetherLeaveInOrderOneFrameEach) {
    std::vector<IpcRequest> sent = {
        IpcRequest::set_always_on(true), IpcRequest::set_mode(OperationMode::Loxo),
        IpcRequest(IpcRequest::Kind::GetDevices), IpcRequest::set_families_mode(Families::Full)};
    for (const auto& r : sent) client->send_msg(r, ResponseCallback::status([](IpcStatus) {}));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto got = read_request(peer.get());
        EXPECT_EQ(got.id, i + 1);
        EXPECT_EQ(got.request, sent[i]);
    }
}

// A daemon that reads nothing until the client has read everything it was sent,
// while both sides have more to send than the socket holds: the client must read the
// pushes while its own writes wait, and its requests still leave in order.
TEST_F(ClientTest, ReadsWhileItsWritesWaitForADaemonThatDoesNotRead) {
    constexpr int kRequests = 20000, kPushes = 20000;
    std::string pushes;
    for (int i = 0; i < kPushes; ++i) pushes += frame(message(0, R"({"status":"Connected"})"));
    for (int i = 0; i < kRequests; ++i)
        client->send_msg(IpcRequest::set_mode(OperationMode::Loxo),
                         ResponseCallback::status([](IpcStatus) {}));
    std::thread pusher([&] { EXPECT_TRUE(write_raw(peer.get(), pushes)); });
    const bool all_read = statuses.wait_for(kPushes);
    if (!all_read) ::shutdown(peer.get(), SHUT_RDWR);  // ends the blocked push
    pusher.join();
    ASSERT_TRUE(all_read) << "the client read " << statuses.values().size() << " of " << kPushes
                          << " pushes while its writes waited";
    for (int i = 1; i <= kRequests; ++i) {
        const auto got = read_request(peer.get());
        ASSERT_EQ(got.id, static_cast<std::uint64_t>(i));
        ASSERT_EQ(got.request, IpcRequest::set_mode(OperationMode::Loxo));
    }
}

// Creation failures leave no thread and no descriptor behind.
class CreationTest : public ::testing::Test {
  protected:
    static std::size_t count(const char* dir) {
        auto it = std::filesystem::directory_iterator(dir);
        return static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
    }
    // A joined thread can still be listed for a moment while the kernel ends it, so the
    // counts get a moment to settle; a thread or descriptor left behind stays and fails.
    void expect_nothing_left() {
        const auto settled = [this] {
            return count("/proc/self/task") == threads_ && count("/proc/self/fd") == fds_;
        };
        tarn::test::eventually(settled, std::chrono::seconds(2));
        EXPECT_EQ(count("/proc/self/task"), threads_);
        EXPECT_EQ(count("/proc/self/fd"), fds_);
    }
    // Whether a client thread ("IPC") of an earlier test is still listed: a disposed
    // client's thread ends on its own, unjoined.
    static bool client_thread_listed() {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "IPC") return true;
        }
        return false;
    }
    void snapshot() {
        // The thread sanitizer's runtime starts a thread of its own with the program's
        // first thread: have that happen before counting.
        std::thread([] {}).join();
        tarn::test::eventually([] { return !client_thread_listed(); }, std::chrono::seconds(5));
        threads_ = count("/proc/self/task");
        fds_ = count("/proc/self/fd");
    }
    std::size_t threads_ = 0, fds_ = 0;
};

TEST_F(CreationTest, NoDaemonSocket) {
    ::setenv("LOXO_SOCKET_PATH", "/tmp/loxo-test-no-such-dir/loxo_service", 1);
    snapshot();
    auto client = IpcClient::create();
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), std::errc::no_such_file_or_directory);
    expect_nothing_left();
}

TEST_F(CreationTest, FullBacklogFailsOnceTheDeadlinePasses) {
    std::optional<ScriptedDaemon> daemon(std::in_place, 0);
    std::vector<Fd> waiting;
    const auto addr = tarn::test::unix_address(daemon->path());
    ASSERT_TRUE(addr);
    for (int i = 0; i < 64; ++i) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), tarn::test::as_sockaddr(*addr), sizeof *addr) != 0) break;
        waiting.push_back(std::move(fd));
    }
    snapshot();
    const auto start = std::chrono::steady_clock::now();
    auto creating = std::async(std::launch::async, [] { return IpcClient::create(); });
    if (creating.wait_for(std::chrono::seconds(10) * tarn::test::kTimeScale) !=
        std::future_status::ready) {
        ADD_FAILURE() << "creation did not give up within 10 s (times the build's factor) of "
                         "a full backlog";
        daemon.reset();  // no socket any more: the connect fails at once
    }
    auto client = creating.get();
    // The last future of an asynchronous call joins its thread, which the count below
    // would otherwise still see while it ends.
    creating = {};
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), std::errc::resource_unavailable_try_again);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // the deadline
    expect_nothing_left();
}

TEST_F(CreationTest, RefusesADaemonOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    char dir[] = "/tmp/loxo-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    ::chmod(dir, 0777);
    const std::string path = std::string(dir) + "/loxo_service";
    const auto addr = tarn::test::unix_address(path);
    ASSERT_TRUE(addr);
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child.
        ::close(done[1]);
        ::close(ready[0]);
        if (::setuid(65534) != 0) ::_exit(1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) {
        ::close(done[1]);
        ::waitpid(child, nullptr, 0);
        GTEST_SKIP() << "cannot listen as another user here";
    }
    ::setenv("LOXO_SOCKET_PATH", path.c_str(), 1);
    snapshot();
    auto client = IpcClient::create();
    EXPECT_FALSE(client);
    EXPECT_EQ(client.error(), std::errc::operation_not_permitted);
    expect_nothing_left();
    ::close(done[1]);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], done[0]}) ::close(fd);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace loxo::test
