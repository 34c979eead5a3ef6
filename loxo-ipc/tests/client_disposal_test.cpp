// Disposal against status handlers: a handler may dispose of its client on any thread,
// and once ipc_dispose has returned no handler of that client runs any more.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "loxo/client.hpp"
#include "loxo/ipc.h"
#include "scripted_daemon.hpp"
#include "tarn/testing/eventually.h"
#include "thread_pause.hpp"

namespace loxo::test {
namespace {

pid_t this_thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// A call made on a thread of its own, so that a deadlock fails the test instead of
// hanging it: such a thread is left behind, holding what the call holds.
class Call {
  public:
    explicit Call(std::function<void()> call) {
        std::thread([call = std::move(call), done = done_] {
            call();
            *done = true;
        }).detach();
    }
    // False when the call has not returned within a few seconds.
    bool returned() const {
        return tarn::test::eventually([&] { return done_->load(); }, std::chrono::seconds(5));
    }

  private:
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

// True once thread `tid` of this process has ended (within a few seconds).
bool thread_ends(pid_t tid) {
    const auto task = "/proc/self/task/" + std::to_string(tid);
    return tarn::test::eventually([&] { return !std::filesystem::exists(task); },
                                  std::chrono::seconds(5));
}

// One client with its daemon's end, and what its handler and callbacks saw.
struct Session {
    IpcClientHandle* client = nullptr;
    Fd peer;
    std::atomic<pid_t> client_thread{0};
    std::atomic<bool> connection_reported{false};
    std::atomic<bool> disposing{false}, disposed{false};
};

void learn_client_thread(::IpcStatus, void* session) {
    static_cast<Session*>(session)->client_thread = this_thread_id();
}

// Opens a client and learns its thread from an answered request.
void open(ScriptedDaemon& daemon, Session& session) {
    session.client = ipc_create();
    ASSERT_NE(session.client, nullptr);
    session.peer = daemon.accept();
    ipc_connect(session.client, learn_client_thread, &session);
    ASSERT_TRUE(write_frame(session.peer.get(), message(read_request(session.peer.get()).id,
                                                        R"({"ipc_status":"success"})")));
    ASSERT_TRUE(tarn::test::eventually([&] { return session.client_thread != 0; }));
}

// The handler that ipc_set_status_callback installs hears of the lost connection, on
// the client's thread, before the call has returned, and disposes of the client
// there: the call touches nothing of the client afterwards.
void dispose_on_ipc_error(::DaemonStatus status, void* session_ptr) {
    auto* session = static_cast<Session*>(session_ptr);
    if (status != DAEMON_STATUS_IPC_ERROR || session->disposed) return;
    ipc_dispose(session->client);
    session->disposed = true;
}

// Destroyed with the handler it belongs to: then, while armed, ends the connection
// and waits until the next handler has disposed of the client.
struct WhenReplaced {
    Session* session;
    bool armed = false;
    ~WhenReplaced() {
        if (!armed) return;
        session->peer.reset();
        tarn::test::eventually([&] { return session->disposed.load(); }, std::chrono::seconds(5));
    }
};

TEST(HandlerDisposalTest, ANewHandlerMayDisposeOfItsClientBeforeItsInstallationReturns) {
    ScriptedDaemon daemon;
    // Shared with the call, which a deadlock leaves behind.
    auto session = std::make_shared<Session>();
    ASSERT_NO_FATAL_FAILURE(open(daemon, *session));
    auto replaced = std::make_unique<WhenReplaced>(WhenReplaced{session.get()});
    WhenReplaced& hook = *replaced;
    session->client->status_callback([replaced = std::move(replaced)](DaemonStatus) {});
    hook.armed = true;
    // The old handler goes while the call runs, between installing the new one and
    // asking for the status: the connection ends right there.
    const Call install([session] {
        ipc_set_status_callback(session->client, dispose_on_ipc_error, session.get());
    });
    ASSERT_TRUE(install.returned()) << "ipc_set_status_callback never returned";
    EXPECT_TRUE(session->disposed) << "the new handler did not hear of the lost connection";
    EXPECT_TRUE(thread_ends(session->client_thread));
}

// A request made on a closed client calls the handler on the caller's thread. Disposal
// on another thread waits until that call has returned.
TEST(HandlerDisposalTest, DisposalWaitsForAHandlerRunningOnAnotherCallersThread) {
    ScriptedDaemon daemon;
    Session session;
    ASSERT_NO_FATAL_FAILURE(open(daemon, session));
    struct Held {
        std::atomic<pid_t> caller{0};
        std::atomic<bool> entered{false}, disposing{false}, returned{false};
    } held;
    ipc_set_status_callback(
        session.client,
        [](::DaemonStatus, void* held_ptr) {
            auto* h = static_cast<Held*>(held_ptr);
            if (this_thread_id() != h->caller) return;
            h->entered = true;
            // Held until disposal has begun, and a little longer: long enough for a
            // disposal that does not wait to have returned.
            tarn::test::eventually([&] { return h->disposing.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            h->returned = true;
        },
        &held);
    session.peer.reset();
    ASSERT_TRUE(tarn::test::eventually([&] { return session.client->closed(); }));

    std::thread caller([&] {
        held.caller = this_thread_id();
        ipc_connect(session.client, nullptr, nullptr);
    });
    ASSERT_TRUE(tarn::test::eventually([&] { return held.entered.load(); }));
    held.disposing = true;
    const Call disposal([client = session.client] { ipc_dispose(client); });
    const bool disposal_returned = disposal.returned();
    EXPECT_TRUE(held.returned) << "ipc_dispose returned while the handler still ran";
    caller.join();
    ASSERT_TRUE(disposal_returned) << "ipc_dispose never returned";
}

// Moved when its handler is replaced, under the handler's lock: there, while armed,
// it holds the replacing thread until released.
struct HoldOnMove {
    struct Gate {
        std::atomic<bool> armed{false}, holding{false}, released{false};
    };
    Gate* gate;
    explicit HoldOnMove(Gate* g) noexcept : gate(g) {}
    HoldOnMove(HoldOnMove&& other) noexcept : gate(other.gate) {
        if (!gate->armed.exchange(false)) return;
        gate->holding = true;
        tarn::test::eventually([&] { return gate->released.load(); }, std::chrono::seconds(5));
    }
    HoldOnMove& operator=(HoldOnMove&&) = delete;
};

// Disposes of the client on a caller's thread; notes a call on the client's thread.
void dispose_from_callers_thread(::DaemonStatus status, void* session_ptr) {
    auto* session = static_cast<Session*>(session_ptr);
    if (status != DAEMON_STATUS_IPC_ERROR) return;
    if (this_thread_id() == session->client_thread) {
        session->connection_reported = true;
        return;
    }
    session->disposing = true;
    ipc_dispose(session->client);
    session->disposed = true;
}

bool waits_for_a_lock(pid_t tid) {
    return tarn::test::eventually([&] { return waiting_in(tid) == SYS_futex; });
}

// A request on a closed client calls the handler on the caller's thread, and the
// handler disposes of the client there while the client's own thread, which holds
// the dispatch gate, still waits for the handler's lock to report the lost
// connection. Both return, and the client's thread calls no handler any more.
//
// Lined up as: another thread holds the handler's lock (it replaces the handler);
// the connection ends and the client's thread waits for that lock; the client's
// thread is held still while the caller queues up for the lock too; the lock is let
// go, so the caller's thread comes first, and the client's thread is let go once the
// handler runs there.
TEST(HandlerDisposalTest, AHandlerDisposingOnACallersThreadWhileTheConnectionReportsItsEnd) {
    if (!kCanHoldAThreadWaitingForALock)
        GTEST_SKIP() << "the client's thread cannot be held while it waits for a lock here";
    ScriptedDaemon daemon;
    // Shared with the threads, which a deadlock leaves behind.
    auto session = std::make_shared<Session>();
    ASSERT_NO_FATAL_FAILURE(open(daemon, *session));
    auto gate = std::make_shared<HoldOnMove::Gate>();
    session->client->status_callback([hold = HoldOnMove(gate.get())](DaemonStatus) {});
    gate->armed = true;
    const Call replacer([session, gate] {
        ipc_set_status_callback(session->client, dispose_from_callers_thread, session.get());
    });
    ASSERT_TRUE(tarn::test::eventually([&] { return gate->holding.load(); }));

    session->peer.reset();
    ASSERT_TRUE(tarn::test::eventually([&] { return session->client->closed(); }));
    ASSERT_TRUE(waits_for_a_lock(session->client_thread));
    ThreadPause pause;
    ASSERT_TRUE(pause.hold(session->client_thread));

    auto caller_tid = std::make_shared<std::atomic<pid_t>>(0);
    const Call caller([session, caller_tid] {
        *caller_tid = this_thread_id();
        ipc_connect(session->client, nullptr, nullptr);
    });
    ASSERT_TRUE(tarn::test::eventually([&] { return *caller_tid != 0; }));
    ASSERT_TRUE(waits_for_a_lock(*caller_tid));
    gate->released = true;
    ASSERT_TRUE(tarn::test::eventually([&] { return session->disposing.load(); }))
        << "the handler did not run on a caller's thread";
    pause.resume();

    // The replacing thread asks for the status on the closed client: a caller too.
    EXPECT_TRUE(replacer.returned()) << "ipc_set_status_callback never returned";
    ASSERT_TRUE(caller.returned())
        << "the request whose handler disposed of the client never returned";
    EXPECT_TRUE(session->disposed);
    EXPECT_TRUE(thread_ends(session->client_thread))
        << "the client's thread never returned from reporting the lost connection";
    EXPECT_FALSE(session->connection_reported) << "a handler ran after disposal";
}

}  // namespace
}  // namespace loxo::test
