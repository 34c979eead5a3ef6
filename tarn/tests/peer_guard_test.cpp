// The guard a passed check yields, against processes that get hold of a copy of the
// checked peer's socket: whatever they write ends the connection, and so does the
// checked process's exit.
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "descriptor_passing.h"
#include "ipc/unix/linux_auth/exec_watch.h"
#include "ipc/unix/linux_auth/socket_holders.h"
#include "peer_fixture.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

// One frame as written on the socket: the 4-byte length, then the payload.
std::string frame_of(std::string_view payload) {
    std::string frame;
    append_frame(frame, payload);
    return frame;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Takes the socket `inode` out of process `pid`'s table with pidfd_getfd; -1 when it
// holds none.
int take_socket_of(pid_t pid, ino_t inode) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return -1;
    for (int n = 0; n < 64; ++n) {
        int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, n, 0));
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_ino == inode) {
            ::close(pidfd);
            return fd;
        }
        ::close(fd);
    }
    ::close(pidfd);
    return -1;
}

// Exit statuses of an attacker child.
constexpr int kStruck = 0;
constexpr int kNoRing = 77;  // io_uring cannot be set up here

// An io_uring whose only registered file is the socket it was given: the socket is
// in no descriptor table, only in the ring.
class FixedFileRing {
  public:
    // Errno when the ring cannot be made.
    int open(int fd) {
        ring_ = static_cast<int>(::syscall(SYS_io_uring_setup, 4, &params_));
        if (ring_ < 0) return errno;
        if (::syscall(SYS_io_uring_register, ring_, IORING_REGISTER_FILES, &fd, 1) != 0)
            return errno;
        sq_ = ::mmap(nullptr, params_.sq_off.array + params_.sq_entries * sizeof(unsigned),
                     PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_, IORING_OFF_SQ_RING);
        sqes_ = static_cast<io_uring_sqe*>(
            ::mmap(nullptr, params_.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_POPULATE, ring_, IORING_OFF_SQES));
        if (sq_ == MAP_FAILED || sqes_ == MAP_FAILED) return errno;
        return 0;
    }
    // Sends `bytes` on the fixed file and waits for the completion.
    bool send(std::string_view bytes) {
        auto at = [&](unsigned offset) {
            return reinterpret_cast<unsigned*>(static_cast<char*>(sq_) + offset);
        };
        const unsigned tail = *at(params_.sq_off.tail);
        const unsigned index = tail & *at(params_.sq_off.ring_mask);
        io_uring_sqe& e = sqes_[index];
        std::memset(&e, 0, sizeof(e));
        e.opcode = IORING_OP_SEND;
        e.flags = IOSQE_FIXED_FILE;
        e.fd = 0;
        e.addr = reinterpret_cast<uintptr_t>(bytes.data());
        e.len = static_cast<unsigned>(bytes.size());
        at(params_.sq_off.array)[index] = index;
        __atomic_store_n(at(params_.sq_off.tail), tail + 1, __ATOMIC_RELEASE);
        return ::syscall(SYS_io_uring_enter, ring_, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) == 1;
    }

  private:
    io_uring_params params_{};
    int ring_ = -1;
    void* sq_ = MAP_FAILED;
    io_uring_sqe* sqes_ = static_cast<io_uring_sqe*>(MAP_FAILED);
};

struct PeerGuardTest : PeerCheckTest {
    // A pipe by which the test lets an attacker child go on.
    int go[2] = {-1, -1};
    // Where the signed peer sends a copy of its socket (SCM_RIGHTS): `kept` here,
    // `away` inherited by the peer.
    int kept = -1, away = -1;
    std::optional<Peer> signed_peer;
    std::optional<SysSock> conn;
    std::vector<uint8_t> storage;

    void SetUp() override {
        PeerCheckTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        kept = pair[0];
        away = pair[1];
        ASSERT_EQ(::fcntl(away, F_SETFD, 0), 0);
    }
    void TearDown() override {
        conn.reset();
        signed_peer.reset();
        for (int fd : {go[0], go[1], kept, away})
            if (fd >= 0) ::close(fd);
        PeerCheckTest::TearDown();
    }

    // Starts the signed peer, which connects, sends a copy of its socket away (where
    // it stays in flight until taken) and writes the frame "signed"; accepts it and
    // checks it. The guard of the passed check, or nothing after a failure.
    std::optional<PeerGuard> connect_signed_peer() {
        if (!fs::exists(dir / "peer")) install_peer(Signature::Signed);
        signed_peer.reset();
        signed_peer.emplace(dir / "peer", listener->path(), "send-away",
                            std::vector<std::string>{"fd:" + std::to_string(away)});
        conn.emplace(accept_one(*listener));
        pollfd sent{kept, POLLIN, 0};
        EXPECT_EQ(::poll(&sent, 1, 20000), 1) << "the peer sent no copy of its socket";
        PeerCheckResult result = check_in_time(*conn, peer_requirement(kOrganisation));
        EXPECT_TRUE(result.has_value()) << describe(result);
        if (!result) return std::nullopt;
        return std::move(*result.guard());
    }

    // Lets the attacker go on and waits for its exit status.
    int release(Peer& attacker) {
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        int status = attacker.reap();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The signed peer's frame is received; then the attacker is let go on, writes, and
    // what it wrote ends the connection.
    void expect_only_the_signed_peer_heard(PeerGuard& guard, Peer& attacker) {
        auto first = receive_frame(*conn, guard, storage);
        EXPECT_EQ(first.value_or("(none)"), "signed") << ended_with(first).message();
        ASSERT_EQ(release(attacker), kStruck) << "the attacker did not get to write";
        auto second = receive_frame(*conn, guard, storage);
        EXPECT_EQ(ended_with(second), make_error_code(PeerGuardErrc::foreign_sender))
            << "unsigned code was heard: " << second.value_or("");
    }
    // Starts the signed peer in `mode`, accepts it and checks it; the guard of the
    // passed check, or nothing after a failure.
    std::optional<PeerGuard> check_signed_peer(const char* mode,
                                               std::vector<std::string> extra = {}) {
        if (!fs::exists(dir / "peer")) install_peer(Signature::Signed);
        signed_peer.reset();
        signed_peer.emplace(dir / "peer", listener->path(), mode, std::move(extra));
        conn.emplace(accept_one(*listener));
        PeerCheckResult result = check_in_time(*conn, peer_requirement(kOrganisation));
        EXPECT_TRUE(result.has_value()) << describe(result);
        if (!result) return std::nullopt;
        return std::move(*result.guard());
    }
    // Lets the signed peer go on past its wait for a byte.
    void nudge() { ASSERT_EQ(::write(conn->as_raw_fd(), "n", 1), 1); }
    // In the attacker: waits until the test lets it go on.
    bool wait_for_go() const {
        char byte;
        return ::read(go[0], &byte, 1) == 1;
    }
};

TEST_F(PeerGuardTest, WhatAnotherProcessWritesOnACopyOfTheSocketEndsTheConnection) {
    struct Attack {
        const char* name;
        // Runs in a child of the test (unsigned code) once let go; kStruck when it
        // wrote its frame.
        std::function<int(PeerGuardTest&)> strike;
    };
    const std::string frame = frame_of("{\"from\":\"unsigned code\"}");
    const Attack attacks[] = {
        {"the copy that was in flight during the check, received afterwards",
         [&](PeerGuardTest& t) {
             int fd = receive_descriptor(t.kept);
             return fd >= 0 && write_all(fd, frame) ? kStruck : 1;
         }},
        {"a relay that forks to a new process for every piece",
         [&](PeerGuardTest& t) {
             int fd = receive_descriptor(t.kept);
             if (fd < 0) return 1;
             for (char byte : frame) {
                 pid_t hop = ::fork();
                 if (hop == 0) ::_exit(::write(fd, &byte, 1) == 1 ? 0 : 1);
                 int status = 0;
                 if (hop < 0 || ::waitpid(hop, &status, 0) != hop || status != 0) return 1;
             }
             return kStruck;
         }},
        {"the socket taken out of the signed peer with pidfd_getfd",
         [&](PeerGuardTest& t) {
             auto inode = detail::peer_socket_inode(t.conn->as_raw_fd());
             if (!inode || !*inode) return 1;
             int fd = take_socket_of(t.signed_peer->pid(), **inode);
             return fd >= 0 && write_all(fd, frame) ? kStruck : 1;
         }},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        std::optional<PeerGuard> guard = connect_signed_peer();
        ASSERT_TRUE(guard);
        Peer attacker(fork_child([&] { return wait_for_go() ? a.strike(*this) : 1; }));
        expect_only_the_signed_peer_heard(*guard, attacker);
    }
}

TEST_F(PeerGuardTest, WhatAnIoUringWritesFromItsFixedFilesEndsTheConnection) {
    std::optional<PeerGuard> guard = connect_signed_peer();
    ASSERT_TRUE(guard);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The copy goes into the ring before the check would look, and leaves every table.
    Peer attacker(fork_child([&] {
        int fd = receive_descriptor(kept);
        FixedFileRing ring;
        if (fd < 0) return 1;
        if (ring.open(fd) != 0) return kNoRing;
        ::close(fd);
        if (::write(ready[1], "r", 1) != 1 || !wait_for_go()) return 1;
        return ring.send(frame_of("{\"from\":\"an io_uring\"}")) ? kStruck : 1;
    }));
    ::close(ready[1]);
    char byte;
    if (::read(ready[0], &byte, 1) != 1) {
        ::close(ready[0]);
        const int status = attacker.reap();
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoRing)
            GTEST_SKIP() << "io_uring cannot be set up here";
        FAIL() << "the attacker failed before its ring was ready: " << status;
    }
    ::close(ready[0]);
    expect_only_the_signed_peer_heard(*guard, attacker);
}

TEST_F(PeerGuardTest, TheCheckedProcessExitingEndsTheConnection) {
    // The copy in flight keeps the socket open after the peer is gone: no end of
    // stream would ever come.
    std::optional<PeerGuard> guard = connect_signed_peer();
    ASSERT_TRUE(guard);
    auto first = receive_frame(*conn, *guard, storage);
    EXPECT_EQ(first.value_or("(none)"), "signed") << ended_with(first).message();
    // The receive waits (most likely) before the peer is killed, and wakes at its exit.
    auto next =
        std::async(std::launch::async, [&] { return receive_frame(*conn, *guard, storage); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(signed_peer->pid(), SIGKILL);
    signed_peer->reap();
    EXPECT_EQ(ended_with(next.get()), make_error_code(PeerGuardErrc::peer_exited));
}

TEST_F(PeerGuardTest, TheCheckedProcessRunningAnotherProgramEndsTheConnection) {
    // The process keeps its id and its socket across the exec; what the new program
    // writes is not the checked program's, however the exec comes.
    struct Program {
        const char* name;
        fs::path path;
    };
    struct Exec {
        const char* name;
        const char* mode;
    };
    install_peer(Signature::Signed);
    const Program programs[] = {
        {"a program of no signature", install_unsigned_peer()},
        {"the signed program started anew", dir / "peer"},
    };
    const Exec execs[] = {
        {"from the main thread", "exec-later"},
        {"from another thread", "exec-later-thread"},
        {"after the main thread renamed itself many times", "exec-later-renamed"},
        {"after the main thread started many threads", "exec-later-threads"},
    };
    for (const Program& program : programs) {
        for (const Exec& exec : execs) {
            SCOPED_TRACE(std::string(program.name) + ", " + exec.name);
            std::optional<PeerGuard> guard = check_signed_peer(exec.mode, {program.path.string()});
            ASSERT_TRUE(guard);
            auto first = receive_frame(*conn, *guard, storage);
            EXPECT_EQ(first.value_or("(none)"), "signed") << ended_with(first).message();
            nudge();
            auto second = receive_frame(*conn, *guard, storage);
            EXPECT_EQ(ended_with(second), make_error_code(PeerGuardErrc::program_changed))
                << "the exec'd program was heard: " << second.value_or("");
            EXPECT_EQ(guard->admit(guard->pid()), make_error_code(PeerGuardErrc::program_changed));
        }
    }
}

TEST_F(PeerGuardTest, WhatAProgramExecdJustBeforeTheExitWroteIsNotRead) {
    // The new program writes and exits before the guard reads: its memory is gone by
    // then, but the kernel recorded the exec.
    install_peer(Signature::Signed);
    const fs::path unsigned_program = install_unsigned_peer();
    std::optional<PeerGuard> guard =
        check_signed_peer("exec-later-leave", {unsigned_program.string()});
    ASSERT_TRUE(guard);
    if (!detail::ExecWatch::open(guard->pid()))
        GTEST_SKIP() << "no perf event can watch the peer here, so its exec goes unseen";
    auto first = receive_frame(*conn, *guard, storage);
    EXPECT_EQ(first.value_or("(none)"), "signed") << ended_with(first).message();
    nudge();
    signed_peer->reap();
    auto second = receive_frame(*conn, *guard, storage);
    EXPECT_EQ(ended_with(second), make_error_code(PeerGuardErrc::peer_exited))
        << "the exec'd program was heard: " << second.value_or("");
}

TEST_F(PeerGuardTest, AFrameSentJustBeforeTheCheckedProcessExitsIsRead) {
    // The client sends its last request and exits at once; its exit may be seen before
    // the frame is read, and its parent may reap it at once (as a shell does) or not.
    constexpr int kRuns = 20;
    for (bool reaped_at_once : {true, false}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(reaped_at_once ? "reaped at once" : "left unreaped") +
                         ", run " + std::to_string(run));
            std::optional<PeerGuard> guard = check_signed_peer("say-leave", {"last words"});
            ASSERT_TRUE(guard);
            nudge();
            std::future<void> reaping;
            if (reaped_at_once)
                reaping = std::async(std::launch::async, [&] { signed_peer->reap(); });
            auto got = receive_frame(*conn, *guard, storage);
            EXPECT_EQ(got.value_or("(none)"), "last words") << ended_with(got).message();
            if (reaping.valid()) reaping.get();
        }
    }
}

TEST_F(PeerGuardTest, TheCheckedProcessClosingItsEndEndsTheStream) {
    // Its own end closed is the end of the stream, not a stranger's chunk: by closing
    // it while it lives on, and by exiting with no other copy of the socket open.
    struct Case {
        const char* mode;
        const char* frame;
    };
    const Case cases[] = {{"say-close", "closing"}, {"say-leave", "bye"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::optional<PeerGuard> guard = check_signed_peer(c.mode, {c.frame});
        ASSERT_TRUE(guard);
        nudge();
        auto first = receive_frame(*conn, *guard, storage);
        EXPECT_EQ(first.value_or("(none)"), c.frame) << ended_with(first).message();
        auto second = receive_frame(*conn, *guard, storage);
        EXPECT_EQ(ended_with(second), make_error_code(Errc::unexpected_eof))
            << ended_with(second).message();
    }
}

TEST_F(PeerGuardTest, AChunkStampedWithTheIdOfTheExitedProcessIsNotAdmitted) {
    // An id alone names the checked process only while it lives.
    std::optional<PeerGuard> guard = check_signed_peer("stay");
    ASSERT_TRUE(guard);
    const pid_t pid = guard->pid();
    EXPECT_EQ(guard->admit(pid), std::error_code());
    EXPECT_EQ(guard->admit(std::nullopt), make_error_code(PeerGuardErrc::foreign_sender));
    EXPECT_EQ(guard->admit(::getpid()), make_error_code(PeerGuardErrc::foreign_sender));
    ::kill(pid, SIGKILL);
    signed_peer->wait_exit(false);
    EXPECT_EQ(guard->admit(pid), make_error_code(PeerGuardErrc::peer_exited)) << "not reaped yet";
    signed_peer->reap();
    EXPECT_EQ(guard->admit(pid), make_error_code(PeerGuardErrc::peer_exited)) << "reaped";
}

TEST_F(PeerGuardTest, ADescriptorSentAlongAGuardedFrameIsNotKept) {
    // The guarded process here is this one, on a socket pair.
    int pair[2], pipe_ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    conn.emplace(SysSock::from_raw_fd(pair[0]));
    ASSERT_TRUE(conn->set_nonblocking().has_value());
    auto guard = PeerGuard::pin_connector(*conn);
    ASSERT_TRUE(guard.has_value()) << guard.error().message();
    // The descriptor rides on the frame's first byte: a length of 256.
    ASSERT_TRUE(send_descriptor(pair[1], pipe_ends[1]));
    ::close(pipe_ends[1]);
    ASSERT_TRUE(write_all(pair[1], std::string("\x01\x00\x00", 3) + std::string(256, 'a')));
    auto got = receive_frame(*conn, *guard, storage);
    EXPECT_EQ(got.value_or("(none)"), std::string(256, 'a')) << ended_with(got).message();
    // With no write end left open anywhere, the pipe reads as ended.
    pollfd ended{pipe_ends[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 0), 1) << "the descriptor sent along was kept open";
    ::close(pipe_ends[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace tarn::test
