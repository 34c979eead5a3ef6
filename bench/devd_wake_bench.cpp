// How a wake-up fares on a busy runtime: the time of one request from a new client of
// loxo-devd while 10, 100 and 1,000 other clients keep it busy, and the time SIGTERM
// takes to stop it under the heaviest load. A new client is a wake from another
// turn of the reactor (its accept spawns a task) and the stop is a user event, so
// both wait behind whatever the runtime's queue puts ahead of them.
//
//   devd_wake_bench [probes]          (default 15 requests per run)
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loxo/testing/dev_daemon.hpp"
#include "loxo/testing/frames.hpp"
#include "tarn/ipc_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Requests each busy client keeps waiting for an answer: enough that 10 clients keep
// the daemon busy too, few enough that a round of 1,000 stays well under a second.
constexpr int kInFlight = 4;
constexpr std::string_view kRequest = R"({"id":1,"request":"get_app_settings"})";

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "devd_wake_bench: %s\n", what);
    std::exit(1);
}

// 1,000 clients need more descriptors than the usual soft limit of 1,024, here and in
// the daemon, which inherits the limit from us.
void raise_descriptor_limit(rlim_t want) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) fail("getrlimit");
    if (lim.rlim_cur >= want) return;
    lim.rlim_cur = std::min(want, lim.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < want)
        fail("cannot raise the descriptor limit far enough");
}

int connect_to(const std::string& path) {
    const int fd = loxo::test::connect_local(path);
    if (fd < 0) fail("connect");
    return fd;
}

// Clients that answer every answer with a new request, spread over a few threads so
// that the daemon, not this program, is what keeps them waiting.
class BusyClients {
  public:
    static constexpr int kThreads = 2;

    BusyClients(const std::string& path, int count) {
        for (int t = 0; t < kThreads; ++t) groups_.push_back(std::make_unique<Group>());
        for (int i = 0; i < count; ++i) {
            Group& g = *groups_[static_cast<size_t>(i % kThreads)];
            const int fd = connect_to(path);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = static_cast<uint32_t>(g.clients.size());
            epoll_ctl(g.epfd, EPOLL_CTL_ADD, fd, &ev);
            g.clients.push_back({fd, {}});
        }
        const std::string requests = repeat(kInFlight);
        for (auto& g : groups_)
            for (Client& c : g->clients)
                if (!loxo::test::write_raw(c.fd, requests)) fail("first requests");
        for (auto& g : groups_) g->thread = std::thread([this, &g = *g] { run(g); });
    }
    ~BusyClients() {
        stop_ = true;
        for (auto& g : groups_) g->thread.join();
    }
    uint64_t answers() const { return answers_.load(std::memory_order_relaxed); }
    // From now on the daemon may go away; the clients then just stop.
    void expect_end() { ending_ = true; }

  private:
    struct Client {
        int fd;
        std::string in;
    };
    struct Group {
        int epfd = epoll_create1(EPOLL_CLOEXEC);
        std::vector<Client> clients;
        std::thread thread;
        ~Group() {
            for (Client& c : clients) close(c.fd);
            close(epfd);
        }
    };

    static std::string repeat(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) tarn::append_frame(out, kRequest);
        return out;
    }

    void run(Group& g) {
        std::vector<epoll_event> events(256);
        char buf[16384];
        while (!stop_) {
            const int n = epoll_wait(g.epfd, events.data(), static_cast<int>(events.size()), 20);
            for (int i = 0; i < n; ++i) {
                Client& c = g.clients[events[i].data.u32];
                const ssize_t got = read(c.fd, buf, sizeof buf);
                if (got <= 0) {
                    if (ending_) return;
                    fail("a busy client lost its daemon");
                }
                c.in.append(buf, static_cast<size_t>(got));
                int frames = 0;
                size_t at = 0;
                while (c.in.size() - at >= tarn::kFrameHeaderSize) {
                    const size_t len = tarn::decode_frame_length(
                        reinterpret_cast<const uint8_t*>(c.in.data() + at));
                    if (c.in.size() - at - tarn::kFrameHeaderSize < len) break;
                    at += tarn::kFrameHeaderSize + len;
                    ++frames;
                }
                c.in.erase(0, at);
                if (frames == 0) continue;
                answers_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
                if (!loxo::test::write_raw(c.fd, repeat(frames))) {
                    if (ending_) return;
                    fail("a busy client could not send its request");
                }
            }
        }
    }

    std::vector<std::unique_ptr<Group>> groups_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ending_{false};
    std::atomic<uint64_t> answers_{0};
};

struct Figures {
    double request_ms;  // median time of one request from a new client
    double busy_per_s;  // answers to the busy clients per second meanwhile
    double stop_ms;     // SIGTERM until the daemon has exited
};

Figures measure(int busy, int probes) {
    loxo::test::DevDaemon devd;
    if (!devd.start({})) fail("loxo-devd did not start");
    Figures out{};
    {
        BusyClients load(devd.socket_path(), busy);
        // Every client has been answered a few times: the load is in its stride.
        const auto settle_limit = Clock::now() + std::chrono::seconds(120);
        while (load.answers() < uint64_t(busy) * 10 && Clock::now() < settle_limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        std::vector<double> times;
        const uint64_t answers_before = load.answers();
        const auto probes_start = Clock::now();
        for (int i = 0; i < probes; ++i) {
            const auto t0 = Clock::now();
            const int fd = connect_to(devd.socket_path());
            if (!loxo::test::write_frame(fd, kRequest)) fail("probe request");
            if (!loxo::test::read_frame(fd, std::chrono::seconds(300))) fail("probe answer");
            times.push_back(ms_since(t0));
            close(fd);
        }
        out.busy_per_s = double(load.answers() - answers_before) / (ms_since(probes_start) / 1e3);
        std::sort(times.begin(), times.end());
        out.request_ms = times[times.size() / 2];

        load.expect_end();
        const auto t0 = Clock::now();
        devd.signal(SIGTERM);
        const auto status = devd.exit_status(true);
        out.stop_ms = ms_since(t0);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            fail("loxo-devd did not stop cleanly on SIGTERM");
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int probes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    raise_descriptor_limit(4096);
    std::signal(SIGPIPE, SIG_IGN);

    // The machine's other work moves a few-millisecond figure a lot: each load is run
    // on a fresh daemon several times, and the run with the median request time counts.
    constexpr int kRuns = 3;
    std::printf(
        "one request from a new client of loxo-devd beside busy clients (median of %d runs of "
        "%d)\n",
        kRuns, probes);
    double base = 0, at_100 = 0;
    Figures heaviest{};
    for (int busy : {10, 100, 1000}) {
        std::vector<Figures> runs;
        for (int i = 0; i < kRuns; ++i) runs.push_back(measure(busy, probes));
        std::sort(runs.begin(), runs.end(),
                  [](const Figures& a, const Figures& b) { return a.request_ms < b.request_ms; });
        Figures f = runs[kRuns / 2];
        for (const Figures& r : runs) f.stop_ms = std::max(f.stop_ms, r.stop_ms);  // the worst
        if (busy == 10) base = f.request_ms;
        if (busy == 100) at_100 = f.request_ms;
        heaviest = f;
        std::printf("  %5d busy clients  request %9.2f ms  %7.1fx the 10-client time", busy,
                    f.request_ms, f.request_ms / base);
        if (busy == 1000) std::printf(" (target <= 100x)");
        // A busy client's turn comes once per round of all of them: the request's time
        // in such rounds stays flat when every wake waits a bounded number of rounds.
        const double round_ms = 1e3 * busy * kInFlight / f.busy_per_s;
        std::printf("   = %4.1f busy rounds of %7.2f ms   stop on SIGTERM %8.2f ms\n",
                    f.request_ms / round_ms, round_ms, f.stop_ms);
    }
    std::printf("request from 100 to 1000 busy clients: %.1fx (linear growth: 10x)\n",
                heaviest.request_ms / at_100);
    std::printf(
        "stop on SIGTERM with 1000 busy clients, the slowest of %d: %.2f ms (target < 1000 ms)\n",
        kRuns, heaviest.stop_ms);
    return 0;
}
