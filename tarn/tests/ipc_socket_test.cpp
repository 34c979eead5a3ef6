#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

std::string header(uint32_t len) {
    std::string h(4, '\0');
    for (int i = 0; i < 4; ++i) h[static_cast<size_t>(i)] = static_cast<char>(len >> (8 * i));
    return h;
}
std::string frame(const std::string& payload) {
    return header(static_cast<uint32_t>(payload.size())) + payload;
}

// One end of a socket pair is a SysSock served by the runtime; the test thread
// plays the peer on the other end with plain blocking calls.
struct FramedTest : RuntimeFixture {
    std::unique_ptr<SysSock> sock;
    int peer = -1;

    void SetUp() override {
        RuntimeFixture::SetUp();
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        sock = std::make_unique<SysSock>(SysSock::from_raw_fd(fds[0]));
        ASSERT_TRUE(sock->set_nonblocking().has_value());
        peer = fds[1];
    }
    void TearDown() override {
        close_peer();
        RuntimeFixture::TearDown();
        sock.reset();
    }
    void close_peer() {
        if (peer >= 0) ::close(std::exchange(peer, -1));
    }
    // Bytes written but not yet read by the runtime side.
    int unread() const {
        int n = 0;
        ::ioctl(sock->as_raw_fd(), FIONREAD, &n);
        return n;
    }
    void write_peer(const std::string& bytes, bool piecewise) {
        if (!piecewise) {
            ASSERT_EQ(::write(peer, bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            return;
        }
        for (char c : bytes) {  // one byte at a time, each taken before the next
            ASSERT_EQ(::write(peer, &c, 1), 1);
            ASSERT_TRUE(eventually([&] { return unread() == 0; }));
        }
    }
    std::string read_peer(size_t n) {
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(peer, out.data() + got, n - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
};

// A received frame as text, or "!" and the error's message.
Task<std::vector<std::string>> receive(SysSock* sock, size_t room, size_t frames) {
    std::vector<uint8_t> buf(room);
    std::vector<std::string> out;
    RecvOp rx = IpcSocket::recv(*sock, buf);
    for (size_t i = 0; i < frames; ++i) {
        Result<size_t> r = co_await rx;
        out.push_back(r ? std::string(buf.begin(), buf.begin() + static_cast<long>(*r))
                        : std::string("!").append(r.error().message()));
    }
    co_return out;
}

struct RecvCase {
    const char* name;
    std::string wire;
    bool piecewise;
    bool close_after;
    size_t room;
    std::vector<std::string> expect;
};

const std::string kLong(5000, 'z');
const std::string kHuge(3 * SysSock::kReadAheadSize / 2, 'h');  // more than one read-ahead

const RecvCase kRecvCases[] = {
    {"empty frame then another", frame("") + frame("abc"), false, false, 8, {"", "abc"}},
    {"payload exactly the room", frame("12345678"), false, false, 8, {"12345678"}},
    {"one byte over the room, then a frame",
     frame("123456789") + frame("xy"),
     false,
     false,
     8,
     {"12345678", "xy"}},
    {"far over the room, then a frame",
     frame(kLong) + frame("ok"),
     false,
     false,
     16,
     {kLong.substr(0, 16), "ok"}},
    {"many frames in one write",
     frame("a") + frame("bb") + frame("") + frame("ccc"),
     false,
     false,
     8,
     {"a", "bb", "", "ccc"}},
    {"a frame larger than the read-ahead between small ones",
     frame("x") + frame(kHuge) + frame("y"),
     false,
     false,
     kHuge.size(),
     {"x", kHuge, "y"}},
    {"over the room by more than the read-ahead, then a frame",
     frame(kHuge) + frame("ok"),
     false,
     false,
     16,
     {kHuge.substr(0, 16), "ok"}},
    {"byte by byte", frame("hello") + frame("!"), true, false, 8, {"hello", "!"}},
    {"over-long byte by byte", frame("abcdef") + frame("g"), true, false, 2, {"ab", "g"}},
    {"close between frames", frame("a"), false, true, 8, {"a", "!EOF reached"}},
    {"close inside the length", header(3).substr(0, 2), true, true, 8, {"!EOF reached"}},
    {"close inside the payload", header(10) + "abc", true, true, 8, {"!EOF reached"}},
    {"close while discarding", header(20) + "0123456789", false, true, 4, {"!EOF reached"}},
};

// Plays a case on a fresh socket pair against `receive(socket, room, frames)`; what it
// received, or nothing when the task failed.
template <class Receive>
std::optional<std::vector<std::string>> play(FramedTest& t, const RecvCase& c, Receive receive) {
    t.TearDown();
    t.SetUp();
    std::optional<Result<std::vector<std::string>>> got;
    std::thread reader(
        [&] { got = t.rt->block_on(receive(t.sock.get(), c.room, c.expect.size())); });
    t.write_peer(c.wire, c.piecewise);
    if (c.close_after) t.close_peer();
    reader.join();
    if (!got || !got->has_value()) return std::nullopt;
    return **got;
}

TEST_F(FramedTest, ReceivesFramesAsTheyArrive) {
    for (const RecvCase& c : kRecvCases) {
        SCOPED_TRACE(c.name);
        auto got = play(*this, c, receive);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.expect);
    }
}

Task<bool> read_interest_registered(SysSock* sock) {
    co_return sock->ctx().is_issued_for(Interest::Read);
}
// Holds the runtime's thread, once `held` is set, until `go` is.
Task<> hold_thread(std::atomic<bool>* held, std::atomic<bool>* go) {
    held->store(true);
    while (!go->load()) std::this_thread::yield();
    co_return;
}

// A peer that closes with our bytes unread resets the connection. What it sent before
// is received all the same, and the reset after it. The frames and the reset reach a
// receive that waits in the queue together, as when the peer crashes right after
// answering, because the runtime's thread is held meanwhile.
TEST_F(FramedTest, FramesSentBeforeAResetAreReceivedThenTheReset) {
    ASSERT_EQ(::write(sock->as_raw_fd(), "unread", 6), 6);
    std::optional<Result<std::vector<std::string>>> got;
    std::thread reader([&] { got = rt->block_on(receive(sock.get(), 8, 3)); });
    ASSERT_TRUE(eventually([&] { return *rt->block_on(read_interest_registered(sock.get())); }));
    std::atomic<bool> held{false}, go{false};
    ASSERT_TRUE(rt->spawn(hold_thread(&held, &go)).has_value());
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    write_peer(frame("a") + frame("bb"), false);
    close_peer();
    go = true;
    reader.join();
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ(**got, (std::vector<std::string>{"a", "bb", "!" + os_error(ECONNRESET).message()}));
}

Task<std::string> frame_then_raw(SysSock* sock, size_t raw) {
    std::vector<uint8_t> buf(16);
    auto got = co_await IpcSocket::recv(*sock, buf);
    if (!got) co_return got.error().message();
    std::string out(buf.begin(), buf.begin() + static_cast<long>(*got));
    std::vector<uint8_t> rest(raw);
    auto r = co_await IpcSocket::read_all(*sock, rest);
    co_return r ? out + "|" + std::string(rest.begin(), rest.end()) : r.error().message();
}

// Bytes that a receive read ahead of its frame belong to whatever reads next.
TEST_F(FramedTest, PlainReadsAfterAReceiveGetTheBytesReadAhead) {
    write_peer(frame("hi") + "raw-bytes", false);
    EXPECT_EQ(*rt->block_on(frame_then_raw(sock.get(), 9)), "hi|raw-bytes");
}

Task<Result<void>> send_frames(SysSock* sock, std::vector<std::string> payloads) {
    for (const std::string& p : payloads) {
        if (auto r = co_await IpcSocket::send(*sock, p); !r) co_return r;
    }
    co_return Result<void>{};
}

TEST_F(FramedTest, SendsLengthPrefixedFrames) {
    std::string big(300000, 'q');  // more than the socket takes at once
    std::thread sender([&] {
        EXPECT_TRUE(rt->block_on(send_frames(sock.get(), {"", "hi", big})).has_value());
    });
    EXPECT_EQ(read_peer(4), header(0));
    EXPECT_EQ(read_peer(6), frame("hi"));
    EXPECT_EQ(read_peer(4 + big.size()), frame(big));
    sender.join();
}

TEST_F(FramedTest, WriteAfterThePeerClosedFailsWithBrokenPipe) {
    close_peer();
    // Default SIGPIPE disposition: a raised signal would end this test process.
    auto r = rt->block_on(send_frames(sock.get(), {"lost"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), os_error(EPIPE));
}

// The connection loop's shape: race a frame receive against a signal; the signal's
// turn writes a frame. A frame half read when the signal wins is finished later.
Task<std::vector<std::string>> loop(SysSock* sock, Signal* sig, std::atomic<int>* turns,
                                    size_t frames) {
    std::vector<uint8_t> buf(64);
    std::vector<std::string> got;
    RecvOp rx = IpcSocket::recv(*sock, buf);
    while (got.size() < frames) {
        auto wait = sig->recv();
        auto won = co_await race(rx, wait);
        if (won.index() == 1) {
            (void)co_await IpcSocket::send(*sock, std::string("req"));
            turns->fetch_add(1);
            continue;
        }
        auto& r = std::get<0>(won);
        got.push_back(r ? std::string(buf.begin(), buf.begin() + static_cast<long>(*r)) : "!");
    }
    co_return got;
}

TEST_F(FramedTest, ASignalNeverCutsAFrameHalfRead) {
    Signal sig;
    std::atomic<int> turns{0};
    std::optional<Result<std::vector<std::string>>> got;
    std::thread runner([&] { got = rt->block_on(loop(sock.get(), &sig, &turns, 2)); });

    const std::string first = frame("first-frame-payload");
    write_peer(first.substr(0, 2), true);  // inside the length
    sig.signaller().signal();
    ASSERT_TRUE(eventually([&] { return turns == 1; }));
    EXPECT_EQ(read_peer(7), frame("req"));
    write_peer(first.substr(2, 8), true);  // inside the payload
    sig.signaller().signal();
    ASSERT_TRUE(eventually([&] { return turns == 2; }));
    EXPECT_EQ(read_peer(7), frame("req"));
    write_peer(first.substr(10) + frame("second"), false);
    runner.join();
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ(**got, (std::vector<std::string>{"first-frame-payload", "second"}));
}

// Polls an operation once and then leaves it unfinished, as the loser of a race is
// left: a pending one keeps its interest registered in the readiness record.
template <Pollable P>
struct PollOnce {
    P* op;
    Poll<bool> poll(Context& cx) { return op->poll(cx).has_value(); }
};

const std::string kBulk(1 << 22, 'b');  // more than the socket pair buffers

// An operation left waiting to read, then one that writes.
template <class Write>
Task<std::string> abandon_read_then(SysSock* sock, Write write) {
    std::vector<uint8_t> buf(16);
    RecvOp rx = IpcSocket::recv(*sock, buf);
    const bool received = co_await PollOnce<RecvOp>{&rx};
    if (received) co_return "receive finished";
    co_return co_await write(sock);
}

// An operation left waiting to write, then one that reads.
template <class Read>
Task<std::string> abandon_write_then(SysSock* sock, Read read) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(kBulk.data()), kBulk.size());
    WriteAllOp tx = IpcSocket::write_all(*sock, bytes);
    const bool written = co_await PollOnce<WriteAllOp>{&tx};
    if (written) co_return "write finished";
    co_return co_await read(sock);
}

std::span<const uint8_t> bulk() {
    return {reinterpret_cast<const uint8_t*>(kBulk.data()), kBulk.size()};
}
std::string outcome(const Result<void>& r) {
    return r ? "ok" : r.error().message();
}

struct OtherDirectionCase {
    const char* name;
    Task<std::string> (*run)(SysSock*);
    std::string peer_writes;  // the runtime side may read
    size_t peer_reads;        // bytes the peer drains
    std::string expect;
};

const OtherDirectionCase kOtherDirectionCases[] = {
    {"write_all after a receive",
     [](SysSock* s) {
         return abandon_read_then(s, [](SysSock* s) -> Task<std::string> {
             co_return outcome(co_await IpcSocket::write_all(*s, bulk()));
         });
     },
     "", kBulk.size(), "ok"},
    {"write after a receive",
     [](SysSock* s) {
         return abandon_read_then(s, [](SysSock* s) -> Task<std::string> {
             auto r = co_await IpcSocket::write(*s, std::span(bulk().data(), 5));
             co_return r ? std::to_string(*r) : r.error().message();
         });
     },
     "", 5, "5"},
    {"send after a receive",
     [](SysSock* s) {
         return abandon_read_then(s, [](SysSock* s) -> Task<std::string> {
             co_return outcome(co_await IpcSocket::send(*s, bulk()));
         });
     },
     "", 4 + kBulk.size(), "ok"},
    {"receive after a write",
     [](SysSock* s) {
         return abandon_write_then(s, [](SysSock* s) -> Task<std::string> {
             std::vector<uint8_t> buf(16);
             auto r = co_await IpcSocket::recv(*s, buf);
             co_return r ? std::string(buf.begin(), buf.begin() + static_cast<long>(*r))
                         : r.error().message();
         });
     },
     frame("pong"), 0, "pong"},
    {"read_all after a write",
     [](SysSock* s) {
         return abandon_write_then(s, [](SysSock* s) -> Task<std::string> {
             std::vector<uint8_t> buf(8);
             auto r = co_await IpcSocket::read_all(*s, buf);
             co_return r ? std::string(buf.begin() + 4, buf.end()) : r.error().message();
         });
     },
     frame("pong"), 0, "pong"},
};

// A readiness record left by an abandoned operation of the other direction must not
// make the next operation wait for the wrong event.
TEST_F(FramedTest, AnOperationIgnoresTheOtherDirectionsLeftovers) {
    for (const OtherDirectionCase& c : kOtherDirectionCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::atomic<bool> done{false};
        std::optional<Result<std::string>> got;
        std::thread runner([&] {
            got = rt->block_on(c.run(sock.get()));
            done.store(true);
        });
        timeval limit{10, 0};  // safety net: a stuck runtime side writes nothing
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        if (!c.peer_writes.empty()) write_peer(c.peer_writes, false);
        std::string drained = read_peer(c.peer_reads);
        EXPECT_EQ(drained.size(), c.peer_reads);
        EXPECT_TRUE(eventually([&] { return done.load(); }, std::chrono::seconds(10)));
        if (!done) stop_and_join();  // destroys the stuck task and releases the runner
        runner.join();
        ASSERT_TRUE(got && got->has_value());
        EXPECT_EQ(**got, c.expect);
    }
}

// Counts the polls that leave an operation pending, and stores how it ended: 1 done,
// 2 failed.
template <Pollable P>
struct Watched {
    P op;
    std::atomic<int>* pending;
    std::atomic<int>* ended;
    Poll<Unit> poll(Context& cx) {
        auto r = op.poll(cx);
        if (!r) {
            pending->fetch_add(1);
            return std::nullopt;
        }
        ended->store(r->has_value() ? 1 : 2);
        return Unit{};
    }
};

struct Progress {
    std::atomic<int> pending{0};
    std::atomic<int> ended{0};
};

Task<> write_everything(SysSock* sock, Progress* progress) {
    co_await Watched<WriteAllOp>{IpcSocket::write_all(*sock, bulk()), &progress->pending,
                                 &progress->ended};
}

Task<> read_exactly(SysSock* sock, std::span<uint8_t> into, Progress* progress) {
    co_await Watched<ReadAllOp>{IpcSocket::read_all(*sock, into), &progress->pending,
                                &progress->ended};
}

Task<> nothing() {
    co_return;
}

bool writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

// One task writes more than the socket holds while other tasks wait to read from it. The
// writer goes on each time the peer drains, and finishes, while a reader waits; a
// reader gets its bytes while the writer waits, and after the writer has finished.
TEST_F(FramedTest, AWriterBlockedOnAFullSocketFinishesWhileAnotherTaskReadsIt) {
    Progress writer, first, second;
    std::array<uint8_t, 3> first_got{}, second_got{};
    StopFirst stop_first(*this);
    ASSERT_TRUE(rt->spawn(write_everything(sock.get(), &writer)).has_value());
    ASSERT_TRUE(eventually([&] { return writer.pending > 0; })) << "the writer never waited";
    ASSERT_TRUE(rt->spawn(read_exactly(sock.get(), first_got, &first)).has_value());
    ASSERT_TRUE(eventually([&] { return first.pending > 0; })) << "the reader never waited";

    std::string drained;
    auto drain_until = [&](size_t total) {
        return eventually(
            [&] {
                char chunk[65536];
                const ssize_t n = ::recv(peer, chunk, sizeof(chunk), MSG_DONTWAIT);
                if (n > 0) drained.append(chunk, static_cast<size_t>(n));
                return drained.size() >= total;
            },
            std::chrono::seconds(10));
    };
    ASSERT_TRUE(drain_until(kBulk.size() / 2))
        << "the writer stopped while a reader waited: " << drained.size() << " of " << kBulk.size()
        << " bytes came";

    // Once the socket is full again the writer waits; the reader's bytes come meanwhile.
    ASSERT_TRUE(eventually([&] { return !writable(sock->as_raw_fd()); }));
    ASSERT_TRUE(rt->block_on(nothing()).has_value());  // the writer's poll is over
    write_peer("abc", false);
    ASSERT_TRUE(eventually([&] { return first.ended != 0; }))
        << "the reader did not get its bytes while the writer waited";
    EXPECT_EQ(first.ended, 1);
    EXPECT_EQ(std::string(first_got.begin(), first_got.end()), "abc");

    // Another reader waits while the writer finishes, and then gets its bytes.
    ASSERT_TRUE(rt->spawn(read_exactly(sock.get(), second_got, &second)).has_value());
    ASSERT_TRUE(eventually([&] { return second.pending > 0; })) << "the reader never waited";
    ASSERT_TRUE(drain_until(kBulk.size()))
        << "the writer did not finish while a reader waited: " << drained.size() << " of "
        << kBulk.size() << " bytes came";
    ASSERT_TRUE(eventually([&] { return writer.ended != 0; }));
    EXPECT_EQ(writer.ended, 1);
    EXPECT_TRUE(drained == kBulk) << "the written bytes arrived changed";
    write_peer("xyz", false);
    ASSERT_TRUE(eventually([&] { return second.ended != 0; }))
        << "the reader that waited while the writer finished did not get its bytes";
    EXPECT_EQ(second.ended, 1);
    EXPECT_EQ(std::string(second_got.begin(), second_got.end()), "xyz");
}

TEST(IpcConnectTest, ConnectsCloseOnExecAndNonBlocking) {
    const std::string name = "tarn-test-" + std::to_string(::getpid());
    const std::string path = "/tmp/" + name;
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto addr = unix_address(path);
    ASSERT_TRUE(addr);
    ASSERT_EQ(::bind(listener, as_sockaddr(*addr), sizeof *addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    auto rt = *Tarn::create();
    auto handle = Tarn::start(rt, "IPC");
    ASSERT_TRUE(handle.has_value());
    auto sock = rt->block_on(IpcSocket::connect(name));
    ASSERT_TRUE(sock.has_value()) << sock.error().message();
    EXPECT_TRUE(::fcntl(sock->as_raw_fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(sock->as_raw_fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(sock->ctx().is_none());

    auto missing = rt->block_on(IpcSocket::connect(name + "-missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), os_error(ENOENT));
    EXPECT_NE(::access((path + "-missing").c_str(), F_OK), 0);

    ASSERT_TRUE(rt->spawn(RuntimeFixture::stop_task()).has_value());
    EXPECT_TRUE(std::move(*handle).join().has_value());
    ::close(listener);
    ::unlink(path.c_str());
}

// Receives like `receive`, into growing storage; after the last frame the receive is
// polled once more with nothing to read, and the storage's capacity then is appended.
Task<std::vector<std::string>> receive_growing(SysSock* sock, size_t limit, size_t frames) {
    std::vector<uint8_t> storage;
    std::vector<std::string> out;
    RecvOp rx = IpcSocket::recv(*sock, storage, limit);
    for (size_t i = 0; i < frames; ++i) {
        Result<size_t> r = co_await rx;
        out.push_back(r ? std::string(storage.begin(), storage.begin() + static_cast<long>(*r))
                        : std::string("!").append(r.error().message()));
        if (!r) co_return out;
    }
    const bool more = co_await PollOnce<RecvOp>{&rx};
    if (more) co_return out;  // nothing is left to receive
    out.push_back("capacity " + std::to_string(storage.capacity()));
    co_return out;
}

// Growing storage takes every frame as a fixed buffer of the limit's size does, and
// holds nothing once the connection waits for the next frame.
TEST_F(FramedTest, GrowingStorageReceivesAlikeAndIsGivenBackWhenIdle) {
    for (const RecvCase& c : kRecvCases) {
        SCOPED_TRACE(c.name);
        auto got = play(*this, c, receive_growing);
        ASSERT_TRUE(got);
        std::vector<std::string> expect = c.expect;
        if (!c.close_after) expect.push_back("capacity 0");
        EXPECT_EQ(*got, expect);
    }
}

}  // namespace
}  // namespace tarn::test
