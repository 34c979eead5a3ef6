// How often answers are lost when the daemon goes while the client writes. A daemon
// process answers every request it reads, then after a random number of answers goes
// in one of three ways while 1, 8 or 64 threads keep queuing requests:
//   crash  - it kills itself (the kernel closes its socket, unread requests and all);
//   reset  - it closes its socket with requests of ours unread;
//   clean  - it reads what else has arrived, unanswered, and closes: nothing unread;
//   half   - it stops taking requests (shuts its reading side), answers those it
//            took, then closes. The client's write fails before those answers come;
//            the client ends there, so answers still on their way are lost: the row
//            shows how often, no target.
// A run loses answers when fewer callbacks ran than answers the daemon wrote before
// it went. Prints one row per mode: the runs with a loss out of the runs made, for
// each thread count, and the largest loss of one run. Target: no run with a loss
// (crash, reset, clean).
//
//   ipc_drain_loss [runs per cell, default 100] [mode] [thread count]
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loxo/client.hpp"
#include "loxo/proto/request.hpp"
#include "loxo/testing/frames.hpp"

namespace {

enum class Mode { Crash, Reset, Clean, HalfClose };
constexpr const char* kModeNames[] = {"crash", "reset", "clean", "half"};

// ---- the daemon (a child process) ----

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

void report(int fd, std::uint64_t answered) {
    (void)!::write(fd, &answered, sizeof answered);
}

// Answers the next request; false when none came.
bool answer_one(int peer, std::uint64_t& answered) {
    auto request = loxo::test::read_frame(peer, std::chrono::seconds(5));
    if (!request) return false;
    auto parsed = loxo::IpcRequestWrapper::from_str(*request);
    if (!parsed) return false;
    const std::string answer =
        "{\"id\":" + std::to_string(parsed->id) + ",\"response\":{\"ipc_status\":\"success\"}}";
    if (!loxo::test::write_frame(peer, answer)) return false;
    ++answered;
    return true;
}

int run_daemon(int listener, int report_fd, Mode mode, std::uint64_t answers) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return 1;
    std::uint64_t answered = 0;
    while (answered < answers)
        if (!answer_one(peer, answered)) break;
    switch (mode) {
        case Mode::Crash:
            report(report_fd, answered);
            ::kill(::getpid(), SIGKILL);
            break;
        case Mode::Reset:
            // A request of ours left unread makes the close a reset.
            readable(peer, 1000);
            report(report_fd, answered);
            ::close(peer);
            break;
        case Mode::Clean: {
            // Whatever else has arrived is read, unanswered, so that nothing is left
            // unread when the socket closes.
            char scratch[65536];
            while (readable(peer, 0) && ::read(peer, scratch, sizeof scratch) > 0) {
            }
            report(report_fd, answered);
            ::close(peer);
            break;
        }
        case Mode::HalfClose:
            // Takes no more requests, answers those it took, then closes.
            ::shutdown(peer, SHUT_RD);
            while (readable(peer, 0))
                if (!answer_one(peer, answered)) break;
            report(report_fd, answered);
            ::close(peer);
            break;
    }
    return 0;
}

// ---- the client ----

thread_local bool calling_thread = false;

struct RunResult {
    std::uint64_t sent_by_daemon = 0;
    std::uint64_t called = 0;
    bool ok = false;
};

RunResult run_once(const std::string& self, const std::string& path, Mode mode, int threads,
                   std::uint64_t answers) {
    RunResult result;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0)
        return result;
    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return result;

    const pid_t child = ::fork();
    if (child == 0) {
        // Only these two descriptors go through the exec.
        ::fcntl(listener, F_SETFD, 0);
        ::fcntl(report_pipe[1], F_SETFD, 0);
        const std::string m = std::to_string(static_cast<int>(mode)), n = std::to_string(answers),
                          l = std::to_string(listener), r = std::to_string(report_pipe[1]);
        ::execl(self.c_str(), self.c_str(), "--daemon", m.c_str(), n.c_str(), l.c_str(), r.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report_pipe[1]);
    ::close(listener);

    std::atomic<bool> loop_ended{false};
    std::atomic<std::uint64_t> called{0};
    {
        auto client = loxo::IpcClient::create();
        if (!client) {
            std::fprintf(stderr, "run without a client: %s\n", client.error().message().c_str());
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(report_pipe[0]);
            return result;
        }
        client->status_callback([&](loxo::DaemonStatus s) {
            if (s == loxo::DaemonStatus::IPCError && !calling_thread) loop_ended = true;
        });
        std::vector<std::thread> callers;
        for (int t = 0; t < threads; ++t)
            callers.emplace_back([&] {
                calling_thread = true;
                constexpr int kWindow = 16;
                auto outstanding = std::make_shared<std::atomic<int>>(0);
                while (!client->closed()) {
                    if (*outstanding >= kWindow) {
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                        continue;
                    }
                    ++*outstanding;
                    client->send_msg(
                        loxo::IpcRequest(loxo::IpcRequest::Kind::Connect),
                        loxo::ResponseCallback::status([&called, outstanding](loxo::IpcStatus) {
                            ++called;
                            --*outstanding;
                        }));
                }
            });
        for (auto& t : callers) t.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!loop_ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result.called = called.load();
        result.ok = loop_ended.load();
        if (!result.ok) std::fprintf(stderr, "run without the client's end reported\n");
    }
    if (::read(report_pipe[0], &result.sent_by_daemon, sizeof result.sent_by_daemon) !=
        sizeof result.sent_by_daemon) {
        std::fprintf(stderr, "run without the daemon's report\n");
        result.ok = false;
    }
    ::close(report_pipe[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--daemon") == 0)
        return run_daemon(std::atoi(argv[4]), std::atoi(argv[5]),
                          static_cast<Mode>(std::atoi(argv[2])),
                          std::strtoull(argv[3], nullptr, 10));
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string only_mode = argc > 2 ? argv[2] : "";
    const int only_threads = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    char dir[] = "/tmp/loxo-drain-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/loxo_service";
    ::setenv("LOXO_SOCKET_PATH", path.c_str(), 1);
    std::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(12345);

    const int thread_counts[] = {1, 8, 64};
    std::printf("runs with lost answers, of %d runs each (target: 0)\n", runs);
    std::printf("%-6s %14s %14s %14s   %s\n", "mode", "1 thread", "8 threads", "64 threads",
                "largest loss (answers)");
    int failures = 0;
    for (Mode mode : {Mode::Crash, Mode::Reset, Mode::Clean, Mode::HalfClose}) {
        if (!only_mode.empty() && only_mode != kModeNames[static_cast<int>(mode)]) continue;
        std::printf("%-6s", kModeNames[static_cast<int>(mode)]);
        std::uint64_t worst = 0;
        for (int threads : thread_counts) {
            if (only_threads != 0 && threads != only_threads) {
                std::printf(" %14s", "-");
                continue;
            }
            int lossy = 0, broken = 0;
            for (int run = 0; run < runs; ++run) {
                const std::uint64_t answers = 1 + random() % 500;
                const RunResult r = run_once(self, path, mode, threads, answers);
                if (!r.ok) {
                    ++broken;
                    continue;
                }
                if (r.called < r.sent_by_daemon) {
                    ++lossy;
                    worst = std::max(worst, r.sent_by_daemon - r.called);
                }
            }
            char cell[32];
            std::snprintf(cell, sizeof cell, "%d/%d%s", lossy, runs - broken, broken ? "*" : "");
            std::printf(" %14s", cell);
            if (mode != Mode::HalfClose) failures += lossy + broken;
        }
        std::printf("   %llu\n", static_cast<unsigned long long>(worst));
    }
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
