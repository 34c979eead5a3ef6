// Resident memory of loxo-devd holding many idle clients, beside a plain epoll server
// of the same frames holding as many, in the same run. Each client sends one request,
// reads its answer and then stays connected without a word.
//
//   idle_clients_bench [clients]          (default 1000)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loxo/testing/dev_daemon.hpp"
#include "loxo/testing/frames.hpp"

// Measures how much resident memory the development daemon and a separately spawned plain server
// gain as each holds a growing number of idle clients. It raises the descriptor limit, starts both
// servers, and connects one answered client to each before reading each server's VmRSS. It then
// adds the remaining clients, waits, and reads VmRSS again. The difference divided by the added
// clients gives a per-client cost, and the final totals are compared against a 4x target.
// `environ` is passed to `posix_spawn` so the plain server runs with this program's environment.
extern char** environ;

namespace {

// An owned client connection.
struct Client {
    int fd = -1;
    explicit Client(int f) : fd(f) {}
    // The moved-from object is left at -1, so only one destructor closes the descriptor while the
    // vector moves Clients as it grows.
    Client(Client&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
};

int connect_to(const std::string& path) {
    const int fd = loxo::test::connect_local(path);
    if (fd < 0) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
        // Exits at once, so a partial run never prints figures.
        std::exit(1);
    }
    return fd;
}

// `n` clients, each served one request before the next connects.
std::vector<Client> idle_clients(const std::string& path, int n) {
    std::vector<Client> clients;
    for (int i = 0; i < n; ++i) {
        // Each client waits for its answer before the next one connects, so every request has been
        // served by the time memory is read.
        clients.emplace_back(connect_to(path));
        if (!loxo::test::write_frame(clients.back().fd,
                                     "{\"id\":1,\"request\":\"get_daemon_status\"}") ||
            !loxo::test::read_frame(clients.back().fd)) {
            std::fprintf(stderr, "client %d was not answered\n", i + 1);
            std::exit(1);
        }
    }
    return clients;
}

pid_t peer_pid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the pid of the process holding the other end of the socket, which is how
    // the daemon's pid is found.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.pid;
}

// Resident set in KiB.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

bool wait_for_file(const std::string& path) {
    // Checks up to 5000 times at 1 ms intervals, about five seconds, for the plain server to
    // create its socket.
    for (int i = 0; i < 5000; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    // Both servers and this program hold one descriptor per client.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Allows four descriptors per client plus 256 spare. For 1000 clients that is 4256, capped at
    // the hard limit. The soft limit is never lowered.
    files.rlim_cur =
        std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * clients + 256));
    ::setrlimit(RLIMIT_NOFILE, &files);

    loxo::test::DevDaemon daemon;
    if (!daemon.start({"--registered"})) {
        std::fprintf(stderr, "the daemon did not start:\n%s", daemon.log().c_str());
        return 1;
    }
    const std::string plain_path = daemon.dir() + "/plain.sock";
    std::string plain_program = PLAIN_SERVER_PATH;
    std::vector<char*> plain_argv = {plain_program.data(), const_cast<char*>(plain_path.c_str()),
                                     nullptr};
    pid_t plain = -1;
    if (::posix_spawn(&plain, plain_argv[0], nullptr, nullptr, plain_argv.data(), environ) != 0 ||
        !wait_for_file(plain_path)) {
        std::fprintf(stderr, "the plain server did not start\n");
        return 1;
    }

    long devd_before = 0, plain_before = 0, devd_after = 0, plain_after = 0;
    {
        std::vector<Client> at_devd = idle_clients(daemon.socket_path(), 1);
        std::vector<Client> at_plain = idle_clients(plain_path, 1);
        // Taken from the first devd client so the same pid is read before and after the other
        // clients connect.
        const pid_t devd = peer_pid(at_devd.front().fd);
        devd_before = resident_kib(devd);
        plain_before = resident_kib(plain);
        // One client per server is already connected, so `clients - 1` more bring each server to
        // the full count.
        std::vector<Client> more_devd = idle_clients(daemon.socket_path(), clients - 1);
        std::vector<Client> more_plain = idle_clients(plain_path, clients - 1);
        // Every client has been answered; what each server holds now is for idle ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        devd_after = resident_kib(devd);
        plain_after = resident_kib(plain);
    }
    ::kill(plain, SIGKILL);
    ::waitpid(plain, nullptr, 0);
    daemon.stop();

    // Compares total resident memory of the two servers, not their per-client costs.
    const double ratio = static_cast<double>(devd_after) / static_cast<double>(plain_after);
    std::printf("idle clients: %d\n", clients);
    std::printf(
        "loxo-devd:          %7ld KiB resident (%7ld KiB with one client, %5.2f KiB per client)\n",
        devd_after, devd_before, (devd_after - devd_before) / double(clients - 1));
    std::printf(
        "plain epoll server: %7ld KiB resident (%7ld KiB with one client, %5.2f KiB per client)\n",
        plain_after, plain_before, (plain_after - plain_before) / double(clients - 1));
    std::printf("ratio: %.2fx (target: at most 4x) %s\n", ratio, ratio <= 4.0 ? "met" : "MISSED");
    return 0;
}
