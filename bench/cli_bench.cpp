// Whole-process time of `loxo-cli connect` against the development daemon, beside a
// minimal C program that connects, writes the same frame and reads the answer (the
// floor). Both run alternately in one run; each figure is the median of many runs.
//
//   cli_bench [runs]          (default 300)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loxo/testing/dev_daemon.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return pid;
}

// Microseconds from spawn to exit; the program must succeed.
double time_run(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const pid_t pid = spawn(args, true);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string cli = argc > 2 ? argv[2] : LOXO_CLI_PATH;

    loxo::test::DevDaemon daemon;
    setenv("LOXO_SOCKET_PATH", daemon.socket_path().c_str(), 1);
    if (!daemon.start({"--registered", "--status-delay-ms", "0"})) {
        std::fprintf(stderr, "the daemon did not start:\n%s", daemon.log().c_str());
        return 1;
    }

    const std::vector<std::string> cli_run = {cli, "connect"};
    const std::vector<std::string> floor_run = {LOXO_FLOOR_PATH};
    // Warm up the page cache and the daemon's state (the first connect changes it).
    for (int i = 0; i < 10; ++i) {
        time_run(cli_run);
        time_run(floor_run);
    }
    std::vector<double> cli_us, floor_us;
    for (int i = 0; i < runs; ++i) {
        cli_us.push_back(time_run(cli_run));
        floor_us.push_back(time_run(floor_run));
    }

    daemon.stop();

    const double cli_median = median(cli_us);
    const double floor_median = median(floor_us);
    const double ratio = cli_median / floor_median;
    std::printf("runs: %d each, alternating\n", runs);
    std::printf("loxo-cli connect:       median %8.0f us\n", cli_median);
    std::printf("minimal C program:      median %8.0f us\n", floor_median);
    std::printf("ratio: %.2fx (target: within 1.5x) %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    return 0;
}
