// The time of one peer check on a quiet machine, and beside a user (nobody) holding
// many processes with many descriptors each, in the same run; the ratio of the two
// medians is the figure (the check reads the peer's process alone: near 1).
//
//   peer_check_bench [processes] [descriptors] [checks]   (default 200 100 50)
//
// The default crowd is small, so that a run is short; the case that once made every
// check take seconds is `peer_check_bench 2000 500`. Needs root (the check reads the
// peer's /proc entries; the crowd runs as nobody). The peer is a signed copy of this
// program, signed with a throwaway root made by openssl.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tarn/ipc_listener.h"
#include "tarn/peer_check.h"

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

// The median time of `checks` checks of one signed peer, in microseconds.
double median_check_us(const fs::path& dir, const tarn::SigningTrust& trust, int checks) {
    auto listener = tarn::IpcListener::bind_path((dir / "service").string());
    if (!listener) fail("cannot listen: " + listener.error().message());
    pid_t peer = ::fork();
    if (peer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string exe = (dir / "peer").string(), socket = listener->path();
        ::execl(exe.c_str(), exe.c_str(), "--peer", socket.c_str(), nullptr);
        ::_exit(127);
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return be_peer(argv[2]);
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
