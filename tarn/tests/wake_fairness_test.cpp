// A wake from another thread must not wait behind one round of the busy sockets for
// every wake queued ahead of it: with every socket event queueing a wake of its own
// (as a server task that answers and signals itself does), that was rounds times
// sockets, the square of the busy sockets.
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

// Finishes once the reactor has reported `sock` readable, even when it already is.
struct Readable {
    SysSock* sock;
    Poll<Result<void>> poll(Context& cx) {
        TaskContext& ctx = sock->ctx();
        if (ctx.is_ready()) {
            ctx.set_none();
            return Result<void>{};
        }
        if (ctx.is_issued()) return std::nullopt;
        if (auto r = Tarn::register_read(*sock, ctx); !r)
            return Result<void>(Unexpected(r.error()));
        ctx.set_issued(Interest::Read, cx.waker());
        return std::nullopt;
    }
};

// Wakes its own task and finishes: the task is polled once more for nothing.
struct WakeSelf {
    Poll<Unit> poll(Context& cx) {
        cx.waker().wake_by_ref();
        return Unit{};
    }
};

// Serves a socket that is always readable, counting the socket events.
Task<> busy(SysSock sock, std::atomic<uint64_t>* socket_events) {
    Readable readable{&sock};
    WakeSelf wake_self;
    for (;;) {
        Result<void> r = co_await readable;
        if (!r) co_return;
        socket_events->fetch_add(1);
        co_await wake_self;
    }
}

Task<> woken(Signal* signal, std::atomic<bool>* waiting, std::atomic<uint64_t>* socket_events,
             std::atomic<int64_t>* seen_at) {
    waiting->store(true);
    co_await signal->recv();
    seen_at->store(static_cast<int64_t>(socket_events->load()));
}

Task<> block_runtime(std::atomic<bool>* entered, std::atomic<bool>* release) {
    entered->store(true);
    while (!release->load()) std::this_thread::yield();
    co_return;
}

using WakeFairnessTest = RuntimeFixture;

TEST_F(WakeFairnessTest, CrossThreadWakeWaitsAtMostOneRoundOfBusySockets) {
    constexpr uint64_t kBusy = 64;
    std::atomic<uint64_t> socket_events{0};
    std::vector<int> peers;
    for (uint64_t i = 0; i < kBusy; ++i) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ASSERT_EQ(::write(fds[1], "x", 1), 1);  // never read: readable for good
        peers.push_back(fds[1]);
        ASSERT_TRUE(rt->spawn(busy(SysSock::from_raw_fd(fds[0]), &socket_events)).has_value());
    }
    Signal signal;
    std::atomic<bool> waiting{false};
    std::atomic<int64_t> seen_at{-1};
    ASSERT_TRUE(rt->spawn(woken(&signal, &waiting, &socket_events, &seen_at)).has_value());
    // Every busy task has gone round many times: each has a wake of its own queued.
    ASSERT_TRUE(eventually([&] { return waiting && socket_events >= 20 * kBusy; }));

    // The wake is raised while the runtime thread is held, so the count of socket
    // events it waits behind is exact.
    std::atomic<bool> entered{false}, release{false};
    ASSERT_TRUE(rt->spawn(block_runtime(&entered, &release)).has_value());
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    const auto raised_at = static_cast<int64_t>(socket_events.load());
    signal.signaller().signal();
    release = true;
    ASSERT_TRUE(eventually([&] { return seen_at >= 0; }));

    // One round of the busy sockets, with a round's slack; behind every queued wake
    // it would be about kBusy rounds.
    EXPECT_LE(seen_at - raised_at, static_cast<int64_t>(2 * kBusy));
    stop_and_join();
    for (int fd : peers) ::close(fd);
}

}  // namespace
}  // namespace tarn::test
