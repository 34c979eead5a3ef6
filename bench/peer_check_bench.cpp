// The time of one peer check on a quiet machine, and beside a user (nobody) holding
// many processes with many descriptors each, in the same run; the ratio of the two
// medians is the figure (the check reads the peer's process alone: near 1).
//
//   peer_check_bench [processes] [descriptors] [checks]   (default 200 100 50)
//
// With `flood`, a daemon's use of the check under a flood: a user (nobody) keeps
// `connections` connections open to a runtime that checks every one off its thread,
// each from a program that is a sparse file as large as may be checked (or, given a
// size in MiB, a program with that many real bytes appended, which is hashed until its
// deadline); a signed client of another user (root) is admitted meanwhile. The
// figures: its admission time quiet and flooded (target: flooded within 2x quiet), the
// daemon's threads and CPU during the flood, and the runtime's longest stall.
//
//   peer_check_bench flood [connections] [MiB]             (default 1000 0)
//
// With `stop`, the time a runtime takes to stop while a check it awaits is held in an
// open that does not return (of a FIFO without a writer; target under 1 s).
//
// The default crowd is small, so that a run is short; the case that once made every
// check take seconds is `peer_check_bench 2000 500`. Needs root (the check reads the
// peer's /proc entries; the crowd runs as nobody). The peer is a signed copy of this
// program, signed with a throwaway root made by openssl.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/unix/linux_auth/check_phases.h"
#include "ipc/unix/linux_auth/check_pool.h"
#include "tarn/ipc_listener.h"
#include "tarn/ipc_socket.h"
#include "tarn/peer_check.h"
#include "tarn/tarn.h"
#include "tarn/timer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "peer_check_bench: %s\n", what.c_str());
    std::exit(1);
}

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) fail("failed: " + command);
}

// A certificate root and a code-signing certificate under it, in `dir`; the program
// copied to `dir`/peer and signed.
void sign_copy(const fs::path& dir) {
    const std::string d = dir.string();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2";
    run("openssl req -x509 -new" + key + " -keyout " + d + "/root.key -out " + d +
        "/root.pem -subj /O=Bench/CN=Bench");
    run("openssl req -x509 -new" + key + " -keyout " + d + "/signer.key -out " + d +
        "/signer.pem -subj /O=Bench/CN=signer -CA " + d + "/root.pem -CAkey " + d +
        "/root.key -addext basicConstraints=critical,CA:FALSE -addext "
        "extendedKeyUsage=codeSigning");
    fs::copy_file("/proc/self/exe", dir / "peer");
    run("openssl cms -sign -binary -md sha256 -in " + d + "/peer -signer " + d +
        "/signer.pem -inkey " + d + "/signer.key -outform DER -out " + d + "/peer.sig");
}

// The peer: connects to `socket` and waits until the other side closes.
int be_peer(const char* socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket, sizeof(addr.sun_path) - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}

// `processes` processes of user nobody, each holding `descriptors` open descriptors,
// in a process group of their own, all in place on return; ended by end_crowd.
pid_t start_crowd(int processes, int descriptors) {
    int in_place[2];
    if (::pipe(in_place) != 0) fail("pipe failed");
    pid_t leader = ::fork();
    if (leader < 0) fail("fork failed");
    if (leader == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit files{static_cast<rlim_t>(descriptors) + 16, static_cast<rlim_t>(descriptors) + 16};
        ::setrlimit(RLIMIT_NOFILE, &files);
        for (int i = 0; i < descriptors; ++i)
            if (::dup(STDIN_FILENO) < 0) break;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        ::close(in_place[0]);
        bool is_leader = true;
        for (int i = 1; i < processes && is_leader; ++i) {
            pid_t member = ::fork();
            if (member < 0) break;
            is_leader = member != 0;
        }
        if (is_leader && ::write(in_place[1], "x", 1) != 1) ::_exit(1);
        ::close(in_place[1]);
        for (;;) ::pause();
    }
    ::setpgid(leader, leader);
    ::close(in_place[1]);
    char byte;
    if (::read(in_place[0], &byte, 1) != 1) fail("the crowd did not start");
    ::close(in_place[0]);
    return leader;
}

void end_crowd(pid_t leader) {
    ::kill(-leader, SIGKILL);
    while (::waitpid(-leader, nullptr, 0) > 0) {
    }
}

// Starts the signed copy in `dir` as a peer of `socket`.
pid_t start_peer(const fs::path& dir, const std::string& socket) {
    pid_t peer = ::fork();
    if (peer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string exe = (dir / "peer").string();
        ::execl(exe.c_str(), exe.c_str(), "--peer", socket.c_str(), nullptr);
        ::_exit(127);
    }
    return peer;
}

// The median time of `checks` checks of one signed peer, in microseconds.
double median_check_us(const fs::path& dir, const tarn::SigningTrust& trust, int checks) {
    auto listener = tarn::IpcListener::bind_path((dir / "service").string());
    if (!listener) fail("cannot listen: " + listener.error().message());
    const pid_t peer = start_peer(dir, listener->path());
    int fd;
    while ((fd = ::accept4(listener->socket().as_raw_fd(), nullptr, nullptr, SOCK_CLOEXEC)) < 0)
        ::usleep(1000);
    const tarn::SysSock conn = tarn::SysSock::from_raw_fd(fd);
    const tarn::PeerRequirement requirement = tarn::peer_requirement("Bench");
    std::vector<double> times;
    for (int i = 0; i < checks; ++i) {
        const auto start = Clock::now();
        tarn::PeerCheckResult result = tarn::check_peer(conn, requirement, trust);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!result)
            fail("the peer was refused: " +
                 (result.refusal() ? result.refusal()->to_string() : result.error().message()));
    }
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int connect_to(const char* socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket, sizeof(addr.sun_path) - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The flooding program: keeps `count` connections to `socket` open, making a new one
// for each the other side closes.
int be_flood(const char* socket, int count) {
    std::vector<pollfd> conns;
    for (;;) {
        while (static_cast<int>(conns.size()) < count) {
            int fd = connect_to(socket);
            if (fd < 0) {
                ::usleep(1000);
                break;
            }
            conns.push_back({fd, POLLIN, 0});
        }
        if (::poll(conns.data(), conns.size(), 100) <= 0) continue;
        std::erase_if(conns, [](const pollfd& p) {
            if (p.revents == 0) return false;
            ::close(p.fd);
            return true;
        });
    }
}

// The genuine client: connects, waits to be let in, prints how long that took in
// microseconds.
int be_admitted(const char* socket) {
    const auto start = Clock::now();
    int fd = connect_to(socket);
    char byte = 0;
    if (fd < 0 || ::read(fd, &byte, 1) != 1 || byte != 'A') return 1;
    std::printf("%.0f\n", std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return 0;
}

// Runs `exe` with `args` and returns what it printed, or fails.
std::string output_of(const fs::path& exe, std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        std::string program = exe.string();
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the genuine client was not let in");
    return text;
}

// What the daemon of the flood counts.
struct DaemonCounts {
    std::atomic<long> checked{0}, admitted{0};
    std::atomic<long> longest_stall_us{0};
};

// Checks every connection off the runtime's thread and writes one byte to those let in.
tarn::Task<> admit(tarn::SysSock conn, const tarn::SigningTrust* trust, DaemonCounts* counts) {
    tarn::PeerCheckResult checked =
        co_await tarn::check_peer_off_thread(conn, tarn::peer_requirement("Bench"), *trust);
    counts->checked.fetch_add(1);
    if (!checked) co_return;
    counts->admitted.fetch_add(1);
    const uint8_t yes = 'A';
    (void)co_await tarn::IpcSocket::write_all(conn, {&yes, 1});
}

tarn::Task<> accept_all(tarn::IpcListener* listener, std::shared_ptr<tarn::Tarn> rt,
                        const tarn::SigningTrust* trust, DaemonCounts* counts) {
    for (;;) {
        auto conn = co_await listener->accept();
        if (!conn) {
            tarn::Timer pause(std::chrono::milliseconds(1));
            (void)co_await pause.wait();
            continue;
        }
        (void)rt->spawn(admit(std::move(*conn), trust, counts));
    }
}

// How late a 2 ms tick comes at worst: the runtime's longest stall.
tarn::Task<> tick(DaemonCounts* counts) {
    constexpr auto kTick = std::chrono::milliseconds(2);
    for (;;) {
        const auto start = Clock::now();
        tarn::Timer timer(kTick);
        (void)co_await timer.wait();
        const auto late =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start - kTick);
        long seen = counts->longest_stall_us.load();
        while (late.count() > seen &&
               !counts->longest_stall_us.compare_exchange_weak(seen, late.count())) {
        }
    }
}

tarn::Task<> stop_runtime() {
    co_await tarn::Tarn::stop();
}

double cpu_seconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int threads_now() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    return 0;
}

double median_admission_us(const fs::path& genuine, const std::string& socket, int times,
                           double* worst) {
    std::vector<double> all;
    for (int i = 0; i < times; ++i)
        all.push_back(std::atof(output_of(genuine, {"--admit", socket}).c_str()));
    std::sort(all.begin(), all.end());
    if (worst != nullptr) *worst = all.back();
    return all[all.size() / 2];
}

int flood(int connections, int dense_mib) {
    std::string tmpl = "/tmp/peer-check-flood-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a folder");
    const fs::path dir = tmpl;
    fs::permissions(dir, fs::perms(0755));
    sign_copy(dir);
    auto trust = tarn::SigningTrust::load({.trust_anchors = (dir / "root.pem").string()});
    if (!trust) fail("cannot load the root: " + trust.error().message());
    // The flooding program: this one, made as large as may be checked without a byte
    // more on disk, or with real bytes appended.
    const fs::path flooder = dir / "flooder";
    fs::copy_file("/proc/self/exe", flooder);
    if (dense_mib > 0) {
        std::ofstream out(flooder, std::ios::app | std::ios::binary);
        std::vector<char> block(1 << 20);
        for (int i = 0; i < dense_mib; ++i) {
            for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>(i * 31 + j * 7);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    } else {
        fs::resize_file(flooder, trust->settings().max_executable_size - 1);
    }

    rlimit files{static_cast<rlim_t>(connections) * 3 + 256,
                 static_cast<rlim_t>(connections) * 3 + 256};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) fail("cannot raise the descriptor limit");
    auto rt = tarn::Tarn::create();
    if (!rt) fail("cannot make a runtime");
    auto listener = tarn::IpcListener::bind_path((dir / "service").string());
    if (!listener) fail("cannot listen: " + listener.error().message());
    DaemonCounts counts;
    auto handle = tarn::Tarn::start(*rt, "daemon");
    if (!handle) fail("cannot start the runtime");
    (void)(*rt)->spawn(accept_all(&*listener, *rt, &*trust, &counts));
    (void)(*rt)->spawn(tick(&counts));
    const std::string socket = listener->path();
    const fs::path genuine = dir / "peer";

    constexpr int kAdmissions = 21;
    (void)median_admission_us(genuine, socket, 3, nullptr);  // warm
    counts.longest_stall_us = 0;
    const double quiet = median_admission_us(genuine, socket, kAdmissions, nullptr);
    const long quiet_stall = counts.longest_stall_us.load();

    pid_t flood_pid = ::fork();
    if (flood_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const std::string exe = flooder.string(), n = std::to_string(connections);
        ::execl(exe.c_str(), exe.c_str(), "--flood", socket.c_str(), n.c_str(), nullptr);
        ::_exit(127);
    }
    // In full swing once as many checks have ended as it keeps connections.
    const long before = counts.checked.load();
    while (counts.checked.load() - before < connections) ::usleep(10000);
    counts.longest_stall_us = 0;
    const double cpu_start = cpu_seconds();
    const auto wall_start = Clock::now();
    const long checked_start = counts.checked.load();
    std::atomic<bool> sampling{true};
    std::atomic<int> most_threads{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            most_threads = std::max(most_threads.load(), threads_now());
            ::usleep(5000);
        }
    });
    double worst = 0;
    const double flooded = median_admission_us(genuine, socket, kAdmissions, &worst);
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    const double cores = (cpu_seconds() - cpu_start) / wall;
    const long flood_checks = counts.checked.load() - checked_start - kAdmissions;
    sampling = false;
    sampler.join();
    const long flooded_stall = counts.longest_stall_us.load();
    ::kill(flood_pid, SIGKILL);
    ::waitpid(flood_pid, nullptr, 0);

    (void)(*rt)->spawn(stop_runtime());
    const auto stop_start = Clock::now();
    (void)std::move(*handle).join();
    const double stop_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - stop_start).count();
    fs::remove_all(dir);

    const auto limits = tarn::detail::CheckPool::shared().limits();
    std::printf(
        "peer check under a flood of %d connections from user nobody (%s):\n"
        "  genuine client of root admitted: quiet %.0f us, flooded %.0f us (worst %.0f us); "
        "ratio %.2f (target at most 2)\n"
        "  daemon during the flood: at most %d threads, %.2f cores of CPU, %ld flood checks "
        "ended in %.1f s\n"
        "  runtime's longest stall: quiet %.1f ms, flooded %.1f ms; stop after the flood %.1f ms\n"
        "  checks share %u threads, at most %u of them for one user, %u more of its checks "
        "waiting\n",
        connections,
        dense_mib > 0 ? (std::to_string(dense_mib) + " MiB of real bytes").c_str()
                      : "a sparse program as large as may be checked",
        quiet, flooded, worst, flooded / quiet, most_threads.load(), cores, flood_checks, wall,
        quiet_stall / 1000.0, flooded_stall / 1000.0, stop_ms, limits.threads,
        limits.running_per_user, limits.waiting_per_user);
    return 0;
}

// Holds a check in an open of a FIFO that has no writer, as an open on a file system
// that does not answer holds it.
std::string g_fifo;
std::atomic<bool> g_held{false};
void hold_in_open(tarn::detail::CheckStep step, pid_t) {
    if (step != tarn::detail::CheckStep::OpenExecutable || g_held.exchange(true)) return;
    int fd = ::open(g_fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

int stop_while_held() {
    std::string tmpl = "/tmp/peer-check-stop-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a folder");
    const fs::path dir = tmpl;
    sign_copy(dir);
    auto trust = tarn::SigningTrust::load({.trust_anchors = (dir / "root.pem").string()});
    if (!trust) fail("cannot load the root");
    g_fifo = (dir / "hung").string();
    if (::mkfifo(g_fifo.c_str(), 0600) != 0) fail("cannot make a FIFO");
    tarn::detail::set_check_pause(&hold_in_open);

    auto rt = tarn::Tarn::create();
    auto listener = tarn::IpcListener::bind_path((dir / "service").string());
    if (!rt || !listener) fail("cannot make the runtime or listen");
    auto handle = tarn::Tarn::start(*rt, "daemon");
    if (!handle) fail("cannot start the runtime");
    DaemonCounts counts;
    (void)(*rt)->spawn(accept_all(&*listener, *rt, &*trust, &counts));
    const pid_t peer = start_peer(dir, listener->path());
    while (!g_held.load()) ::usleep(1000);
    ::usleep(20000);  // well inside the open

    const auto start = Clock::now();
    (void)(*rt)->spawn(stop_runtime());
    (void)std::move(*handle).join();
    const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Let the held thread go, and the peer.
    int writer = ::open(g_fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    fs::remove_all(dir);
    std::printf("runtime stop with a check held in an open: %.2f ms (target under 1000 ms)\n",
                stop_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return be_peer(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--admit") == 0) return be_admitted(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--flood") == 0)
        return be_flood(argv[2], std::atoi(argv[3]));
    if (argc > 1 && (std::strcmp(argv[1], "flood") == 0 || std::strcmp(argv[1], "stop") == 0)) {
        if (::geteuid() != 0) {
            std::printf(
                "peer_check_bench: needs root (the check reads the peer's /proc entries)\n");
            return 0;
        }
        if (std::strcmp(argv[1], "stop") == 0) return stop_while_held();
        return flood(argc > 2 ? std::atoi(argv[2]) : 1000, argc > 3 ? std::atoi(argv[3]) : 0);
    }
    const int processes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int descriptors = argc > 2 ? std::atoi(argv[2]) : 100;
    const int checks = argc > 3 ? std::atoi(argv[3]) : 50;
    if (processes < 1 || descriptors < 0 || checks < 1)
        fail("usage: [processes] [descriptors] [checks]");
    if (::geteuid() != 0) {
        std::printf("peer_check_bench: needs root (the check reads the peer's /proc entries)\n");
        return 0;
    }
    std::string tmpl = "/tmp/peer-check-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a folder");
    const fs::path dir = tmpl;
    sign_copy(dir);
    auto trust = tarn::SigningTrust::load({.trust_anchors = (dir / "root.pem").string()});
    if (!trust) fail("cannot load the root: " + trust.error().message());

    const double quiet = median_check_us(dir, *trust, checks);
    const pid_t crowd = start_crowd(processes, descriptors);
    const double busy = median_check_us(dir, *trust, checks);
    end_crowd(crowd);
    fs::remove_all(dir);

    std::printf(
        "peer check, median of %d: quiet %.0f us; beside %d processes x %d descriptors "
        "of user nobody %.0f us; ratio %.2f (target under 2)\n",
        checks, quiet, processes, descriptors, busy, busy / quiet);
    return 0;
}
