// What holding a connection to its checked process costs: a framed receive through a
// PeerGuard beside the same receive without one, per 64-byte frame read alone (the
// frame is already there) and per round trip with an echoing peer. The peer is a
// thread of this process, so the guard holds the connection to this process.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "frame_echo.h"
#include "tarn/tarn.h"

namespace {

using bench::Clock;
using bench::echo_peer;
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
    std::thread echo;
};

void open_connection(Connection& c, bool guarded, bool echoing) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    c.sock.emplace(tarn::SysSock::from_raw_fd(fds[0]));
    (void)c.sock->set_nonblocking();
    c.peer = fds[1];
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
    if (echoing) c.echo = echo_peer(fds[1]);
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
        auto one = rt.block_on(block(&plain, what, rounds, size));
        auto two = rt.block_on(block(&held, what, rounds, size));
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
        c->sock.reset();  // closing our end ends the echo
        if (c->echo.joinable())
            c->echo.join();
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
