/*
 * Exercises the Kqueue wrapper through its public calls: user events posted with push and taken
 * with wait, one-shot read and write interest on socket pairs and TCP sockets, timers added and
 * removed by id with a callback that is handed their keys, and a wait hit by signals. Each test
 * builds its own queue, so no queue state carries from one test to the next. The one shared global
 * is released_keys, which each timer test clears before it creates its queue. Waits that could
 * block for good run on another thread and are ended by a push when they overrun.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

#include "test_util.h"

namespace tarn::test {
namespace {

// A connected, nonblocking Unix stream socket pair whose ends are closed on destruction; an end
// set to -1 beforehand, as the peer-close test does with std::exchange, is left alone.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair() {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
};

// Creates a queue with no release callback; a failed creation is recorded by the EXPECT before
// value() is reached.
Kqueue make_queue() {
    auto kq = Kqueue::create();
    EXPECT_TRUE(kq.has_value());
    return std::move(kq).value();
}

// Three pushes but only two waits: the second push of 7, made while the first is still untaken,
// yields no second event, and posting order is kept, so 7 comes before 9. A user event's key
// equals its id.
TEST(KqueueTest, PostsOfOneIdNotYetTakenAreDeliveredOnce) {
    Kqueue kq = make_queue();
    ASSERT_TRUE(kq.push(7).has_value());
    ASSERT_TRUE(kq.push(7).has_value());
    ASSERT_TRUE(kq.push(9).has_value());
    auto first = kq.wait();
    auto second = kq.wait();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(std::get<UserEvent>(*first).id, 7u);
    EXPECT_EQ(std::get<UserEvent>(*first).key, 7u);
    EXPECT_EQ(std::get<UserEvent>(*second).id, 9u);
    // Once taken, the id can be posted again.
    ASSERT_TRUE(kq.push(7).has_value());
    EXPECT_EQ(std::get<UserEvent>(*kq.wait()).id, 7u);
}

// close_user_queue hands back the ids still pending, in posting order, and from then on push fails
// with Errc::stopped instead of queueing.
TEST(KqueueTest, ClosedQueueRefusesPostsAndHandsBackWhatWasQueued) {
    Kqueue kq = make_queue();
    ASSERT_TRUE(kq.push(1).has_value());
    ASSERT_TRUE(kq.push(2).has_value());
    EXPECT_EQ(kq.close_user_queue(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(kq.push(3).error(), Errc::stopped);
}

// All four sockets are readable before any user event is posted, yet the first two waits are
// expected to give user event 5 and then the stop event. So user events up to and including
// kStopId come ahead of ready descriptors. Id 6, posted after the stop, is never delivered and is
// the only id close_user_queue returns.
TEST(KqueueTest, StopAndTheEventsAheadOfItComeBeforeReadySockets) {
    Kqueue kq = make_queue();
    std::vector<Pair> ready(4);
    for (size_t i = 0; i < ready.size(); ++i) {
        ASSERT_EQ(::write(ready[i].b, "x", 1), 1);
        ASSERT_TRUE(kq.read_event(ready[i].a, 100 + i, 0).has_value());
    }
    ASSERT_TRUE(kq.push(5).has_value());
    ASSERT_TRUE(kq.push(Kqueue::kStopId).has_value());
    ASSERT_TRUE(kq.push(6).has_value());
    auto first = kq.wait();
    auto second = kq.wait();
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Streaming the event into the failure message shows which kind arrived when it is not a user
    // event.
    ASSERT_TRUE(std::holds_alternative<UserEvent>(*first)) << *first;
    EXPECT_EQ(std::get<UserEvent>(*first).id, 5u);
    ASSERT_TRUE(std::holds_alternative<UserEvent>(*second)) << *second;
    EXPECT_EQ(std::get<UserEvent>(*second).id, Kqueue::kStopId);
    EXPECT_EQ(kq.close_user_queue(), (std::vector<uint64_t>{6}));
}

// Write interest is registered first and read interest second on the same descriptor, each with
// its own key and ext value. The socket is writable at once and readable after the write, so both
// fire, and neither registration overwrites the other.
TEST(KqueueTest, ReadAndWriteInterestOnOneDescriptorFireSeparately) {
    Kqueue kq = make_queue();
    Pair p;
    ASSERT_TRUE(kq.write_event(p.a, 11, 0x1000).has_value());
    ASSERT_TRUE(kq.read_event(p.a, 22, 0x2000).has_value());
    ASSERT_EQ(::write(p.b, "x", 1), 1);

    auto first = kq.wait();
    auto second = kq.wait();
    ASSERT_TRUE(first.has_value() && second.has_value());
    auto* read = std::get_if<ReadEvent>(&*first);
    auto* write = std::get_if<WriteEvent>(&*second);
    if (!read) {  // either order is fine; each fires once with its own key and record
        read = std::get_if<ReadEvent>(&*second);
        write = std::get_if<WriteEvent>(&*first);
    }
    ASSERT_TRUE(read && write);
    EXPECT_EQ(read->key, 22u);
    EXPECT_EQ(read->ext, 0x2000u);
    EXPECT_FALSE(read->err.has_value());
    EXPECT_EQ(write->key, 11u);
    EXPECT_EQ(write->ext, 0x1000u);
    EXPECT_FALSE(write->err.has_value());

    // One-shot: nothing more fires until interest is registered again.
    ASSERT_TRUE(kq.push(5).has_value());
    // Only the push can end this wait if both interests were one-shot; had either fired again, a
    // ReadEvent or WriteEvent would come first and this check would fail. forget then drops the
    // descriptor's registrations before Pair closes it.
    EXPECT_TRUE(std::holds_alternative<UserEvent>(*kq.wait()));
    kq.forget(p.a);
}

// Closing b makes a reach end of file. The expected text shows that an end of file with no socket
// error still reports err, set to 0, and that key 1 and ext 8 come back unchanged.
TEST(KqueueTest, PeerCloseIsEndOfFileWithNoError) {
    Kqueue kq = make_queue();
    Pair p;
    ASSERT_TRUE(kq.read_event(p.a, 1, 8).has_value());
    ::close(std::exchange(p.b, -1));
    auto ev = kq.wait();
    ASSERT_TRUE(ev.has_value());
    std::ostringstream text;
    text << *ev;
    EXPECT_EQ(text.str(), "Read { fd: " + std::to_string(p.a) + ", key: 1, ext: 8, err: Some(0) }");
    kq.forget(p.a);
}

TEST(KqueueTest, ResetConnectionIsEndOfFileWithTheSocketError) {
    // The listener binds the loopback address with port 0, so the system picks a free port, and
    // getsockname reads that port back into addr before connect uses it.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // Linger on with a zero timeout makes close drop the connection with a reset instead of an
    // orderly shutdown, so the client's end of file carries ECONNRESET.
    linger hard{1, 0};
    ASSERT_EQ(::setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard)), 0);

    Kqueue kq = make_queue();
    ASSERT_TRUE(kq.read_event(client, 3, 16).has_value());
    ::close(server);  // sends a reset
    auto ev = kq.wait();
    ASSERT_TRUE(ev.has_value());
    auto* read = std::get_if<ReadEvent>(&*ev);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->err.has_value());
    EXPECT_EQ(*read->err, static_cast<uint32_t>(ECONNRESET));
    kq.forget(client);
    ::close(client);
    ::close(listener);
}

// Keys passed to the queue's release callback; captureless lambdas can only reach a global, so
// each timer test clears this before creating its queue.
std::vector<uint64_t> released_keys;

// Setting timer 0x10 a second time replaces the one-hour timer and at once hands its key 1 to the
// release callback. Ids print in decimal, so 0x10 shows as 16. Key 2 of the timer that fires is
// not released when it fires; at the end released_keys holds only 1 and 3.
TEST(KqueueTest, ATimerSetAgainReplacesTheFirstAndReleasesItsKey) {
    released_keys.clear();
    auto kq = Kqueue::create([](uint64_t key) { released_keys.push_back(key); });
    ASSERT_TRUE(kq.has_value());
    ASSERT_TRUE(kq->add(TimerEvent{0x10, 1, {3600, 0}}).has_value());
    ASSERT_TRUE(kq->add(TimerEvent{0x10, 2, {0, 0}}).has_value());
    EXPECT_EQ(released_keys, (std::vector<uint64_t>{1}));
    // The zero timer fires at once; should it not, a user event ends the wait.
    auto waiting = std::async(std::launch::async, [&] { return kq->wait(); });
    // Bounds the wait at 10 s; the push then gives the blocked wait something to return, so
    // waiting.get() cannot hang.
    if (waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the zero timer did not fire within 10 s";
        (void)kq->push(99);
    }
    auto ev = waiting.get();
    ASSERT_TRUE(ev.has_value());
    std::ostringstream text;
    text << *ev;
    EXPECT_EQ(text.str(), "Timer { id: 16, key: 2, time: 0s 0ns }");
    // One-shot: once fired there is nothing left to remove.
    EXPECT_EQ(kq->remove(TimerEvent{0x10, 0, {}}).error(), os_error(ENOENT));

    ASSERT_TRUE(kq->add(TimerEvent{0x20, 3, {3600, 0}}).has_value());
    ASSERT_TRUE(kq->remove(TimerEvent{0x20, 0, {}}).has_value());
    EXPECT_EQ(released_keys, (std::vector<uint64_t>{1, 3}));
    // Removing a user event is refused with EINVAL.
    EXPECT_EQ(kq->remove(UserEvent{1, 1}).error(), os_error(EINVAL));
}

// The next event, or nothing when none comes within 10 s (a user event then ends the
// wait).
std::optional<KqueueEvent> next_event(Kqueue& kq) {
    // The future from std::async blocks in its destructor until the wait returns, so an overrun is
    // ended with a push of 0xdead before the result is dropped.
    auto waiting = std::async(std::launch::async, [&] { return kq.wait(); });
    if (waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        (void)kq.push(0xdead);
        (void)waiting.get();
        return std::nullopt;
    }
    auto ev = waiting.get();
    if (!ev) return std::nullopt;
    return *ev;
}

// The event's stream form, or a fixed note when next_event gave nothing.
std::string text_of(const std::optional<KqueueEvent>& ev) {
    if (!ev) return "nothing within 10 s";
    std::ostringstream text;
    text << *ev;
    return text.str();
}

// Timers due together come one per wait, earliest first. One removed or set again while
// the others are handed out leaves them, and the rest still come.
TEST(KqueueTest, TimersDueTogetherComeOnePerWaitAndMayChangeMeanwhile) {
    released_keys.clear();
    auto kq = Kqueue::create([](uint64_t key) { released_keys.push_back(key); });
    ASSERT_TRUE(kq.has_value());
    // Four timers that are due at once, with ids n << 4, so 16, 32, 48 and 64, and keys 1 to 4.
    for (uint64_t n = 1; n <= 4; ++n) ASSERT_TRUE(kq->add(TimerEvent{n << 4, n, {0, 0}}));
    EXPECT_EQ(text_of(next_event(*kq)), "Timer { id: 16, key: 1, time: 0s 0ns }");
    // While 32 and 48 are still due, 32 is removed (key 2 released) and 48 is set again for an
    // hour (key 3 released, key 5 now pending). So the next wait skips both and gives 64, and with
    // no timer left due, only the user event 7 can end the third wait.
    ASSERT_TRUE(kq->remove(TimerEvent{0x20, 0, {}}).has_value());
    ASSERT_TRUE(kq->add(TimerEvent{0x30, 5, {3600, 0}}).has_value());
    EXPECT_EQ(released_keys, (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(text_of(next_event(*kq)), "Timer { id: 64, key: 4, time: 0s 0ns }");
    ASSERT_TRUE(kq->push(7).has_value());
    EXPECT_EQ(text_of(next_event(*kq)), "User { id: 7, key: 7 }");
    ASSERT_TRUE(kq->remove(TimerEvent{0x30, 0, {}}).has_value());
    EXPECT_EQ(released_keys, (std::vector<uint64_t>{2, 3, 5}));
}

// The handler does nothing; the test expects each interruption of wait to be absorbed, so that
// wait returns only when user event 42 is posted, not with an error.
TEST(KqueueTest, InterruptedWaitGoesOn) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    Kqueue kq = make_queue();
    std::optional<Result<KqueueEvent>> got;
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        // The flag is set just before wait is entered, so early signals may land before the wait;
        // the 2 ms gaps spread the five signals so later ones fall inside it.
        waiting = true;
        got.emplace(kq.wait());
    });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    for (int i = 0; i < 5; ++i) {
        ::pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(kq.push(42).has_value());
    waiter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(std::get<UserEvent>(**got).id, 42u);
}

}  // namespace
}  // namespace tarn::test
