/*
 * ThreadPause installs a SIGUSR2 handler and makes two pipes. hold sends the signal to one thread
 * with tgkill; that thread's handler writes a byte to entered and blocks reading release, while
 * hold waits for that byte. resume writes a single release byte, and waiting_in reads the held
 * thread's system call from /proc.
 */
#include "thread_pause.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tarn/testing/time_scale.h"

namespace loxo::test {
namespace {

// The signal's handler reports through one pipe and waits on the other.
int entered[2] = {-1, -1};
int release[2] = {-1, -1};
constexpr int kSignal = SIGUSR2;

// Only write and read are called, and errno is restored, so the interrupted code sees no change.
void on_signal(int) {
    const int saved = errno;
    char c = 1;
    (void)!::write(entered[1], &c, 1);
    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

}  // namespace

ThreadPause::ThreadPause() {
    if (::pipe2(entered, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) std::abort();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignal, &action, &previous_);
}

ThreadPause::~ThreadPause() {
    resume();
    ::sigaction(kSignal, &previous_, nullptr);
    for (int fd : {entered[0], entered[1], release[0], release[1]}) ::close(fd);
}

bool ThreadPause::hold(pid_t tid) {
    if (::syscall(SYS_tgkill, ::getpid(), tid, kSignal) != 0) return false;
    held_ = true;
    pollfd p{entered[0], POLLIN, 0};
    char c;
    // The five-second limit is scaled by the build's time factor.
    return ::poll(&p, 1, 5000 * tarn::test::kTimeScale) == 1 && ::read(entered[0], &c, 1) == 1;
}

void ThreadPause::resume() {
    // held_ allows only one release byte per hold; a spare byte would let the next held handler
    // return at once.
    if (!held_) return;
    held_ = false;
    char c = 1;
    (void)!::write(release[1], &c, 1);
}

long waiting_in(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    // The first field of the /proc file is the system call number, or "running".
    if (!(in >> first) || first == "running") return -1;
    return std::strtol(first.c_str(), nullptr, 10);
}

}  // namespace loxo::test
