// What holding a connection to its checked process costs: a framed receive through a
// PeerGuard beside the same receive without one, per 64-byte frame read alone (the
// frame is already there) and per round trip with an echoing peer. For the read the
// frame's writer is this process; for the round trip the echoing peer is a child
// process that connects, as the guard's peers do, so that the guard reads another
// process's memory and each round trip switches between two processes alike.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "frame_echo.h"
#include "tarn/tarn.h"

namespace {

using bench::Clock;
using bench::ns_since;
using bench::write_frame;
using tarn::Result;
using tarn::Task;

// One connection: our end, the peer's, and the guard when it is guarded.
struct Connection {
    std::optional<tarn::SysSock> sock;
    int peer = -1;
    std::optional<tarn::PeerGuard> guard;
    std::vector<uint8_t> storage;
    std::optional<tarn::RecvOp> rx;
    pid_t echo = -1;
};

// Our end of a connection made by a child that echoes every frame until our end
// closes; the child's id goes to `echo`.
int connect_echo_child(pid_t& echo) {
    static int made = 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name: nothing is left in the file system.
    const int len = std::snprintf(addr.sun_path + 1, sizeof(addr.sun_path) - 1,
                                  "peer_guard_bench.%d.%d", int(::getpid()), made++);
    const auto addr_len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(len));
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0 ||
        ::listen(listener, 1) != 0)
        std::abort();
    echo = ::fork();
    if (echo < 0) std::abort();
    if (echo == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) _exit(1);
        std::vector<uint8_t> buf;
        while (bench::read_frame(fd, buf) && write_frame(fd, buf.data(), uint32_t(buf.size()))) {
        }
        _exit(0);
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0) std::abort();
    return fd;
}

void open_connection(Connection& c, bool guarded, bool echoing) {
    int fds[2];
    if (echoing) {
        fds[0] = connect_echo_child(c.echo);
    } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::abort();
    }
    c.sock.emplace(tarn::SysSock::from_raw_fd(fds[0]));
    (void)c.sock->set_nonblocking();
    if (!echoing) c.peer = fds[1];
    if (guarded) {
        auto pinned = tarn::PeerGuard::pin_connector(*c.sock);
        if (!pinned) {
            std::fprintf(stderr, "peer_guard_bench: no guard: %s\n",
                         pinned.error().message().c_str());
            std::exit(1);
        }
        c.guard.emplace(std::move(*pinned));
        c.rx.emplace(tarn::IpcSocket::recv(*c.sock, c.storage, 65536, *c.guard));
    } else {
        c.rx.emplace(tarn::IpcSocket::recv(*c.sock, c.storage, 65536));
    }
}

enum class Measure { Read, RoundTrip };

// Nanoseconds per frame received (Read: the peer's end writes it first, untimed) or
// per round trip, over `rounds`.
Task<Result<double>> block(Connection* c, Measure what, int rounds, size_t size) {
    std::vector<uint8_t> out(size, 'p');
    double spent = 0;
    for (int i = 0; i < rounds; ++i) {
        if (what == Measure::Read && !write_frame(c->peer, out.data(), uint32_t(size)))
            std::abort();
        const auto t0 = Clock::now();
        if (what == Measure::RoundTrip) {
            if (auto r = co_await tarn::IpcSocket::send(*c->sock, out); !r)
                co_return tarn::Unexpected(r.error());
        }
        auto n = co_await *c->rx;
        if (!n) co_return tarn::Unexpected(n.error());
        spent += ns_since(t0);
    }
    co_return spent / rounds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double guarded, unguarded, ratio;  // medians over the blocks
};

// Blocks of rounds on an unguarded and a guarded connection in turn, so that the
// machine's load falls on both alike; the median of each and of the blocks' ratios.
Figures measure(tarn::Tarn& rt, Measure what, int blocks, int rounds, size_t size) {
    Connection plain, held;
    open_connection(plain, false, what == Measure::RoundTrip);
    open_connection(held, true, what == Measure::RoundTrip);
    std::vector<double> p, g, ratio;
    for (int b = 0; b < blocks; ++b) {
        // Which goes first changes from block to block: neither always follows the other.
        Result<double> one, two;
        if (b % 2 == 0) {
            one = rt.block_on(block(&plain, what, rounds, size));
            two = rt.block_on(block(&held, what, rounds, size));
        } else {
            two = rt.block_on(block(&held, what, rounds, size));
            one = rt.block_on(block(&plain, what, rounds, size));
        }
        if (!one || !two) {
            std::fprintf(stderr, "peer_guard_bench: %s\n",
                         (!one ? one.error() : two.error()).message().c_str());
            std::exit(1);
        }
        p.push_back(*one);
        g.push_back(*two);
        ratio.push_back(*two / *one);
    }
    for (Connection* c : {&plain, &held}) {
        c->rx.reset();
        // Ending our end ends the echo; a later child holds a copy of it, so it is shut
        // down, not only closed.
        ::shutdown(c->sock->as_raw_fd(), SHUT_RDWR);
        c->sock.reset();
        if (c->echo > 0)
            ::waitpid(c->echo, nullptr, 0);
        else
            ::close(c->peer);
    }
    return {median(g), median(p), median(ratio)};
}

}  // namespace

int main() {
    constexpr int kBlocks = 41, kRounds = 500;
    auto rt = *tarn::Tarn::create();
    auto handle = *tarn::Tarn::start(rt, "bench");
    std::printf(
        "guarded framed receive beside an unguarded one (medians of %d blocks of %d, taken in "
        "turn)\n",
        kBlocks, kRounds);
    for (size_t size : {64u, 4096u}) {
        Figures f = measure(*rt, Measure::Read, kBlocks, kRounds, size);
        std::printf("  read       %5zu B  guarded %7.0f ns   unguarded %7.0f ns   ratio %.2fx\n",
                    size, f.guarded, f.unguarded, f.ratio);
    }
    for (size_t size : {64u, 4096u}) {
        Figures f = measure(*rt, Measure::RoundTrip, kBlocks, kRounds, size);
        std::printf(
            "  round trip %5zu B  guarded %7.0f ns   unguarded %7.0f ns   ratio %.2fx "
            "(target <= 1.10x)\n",
            size, f.guarded, f.unguarded, f.ratio);
    }
    (void)rt->spawn([]() -> Task<> { co_await tarn::Tarn::stop(); }());
    (void)std::move(handle).join();
    return 0;
}
