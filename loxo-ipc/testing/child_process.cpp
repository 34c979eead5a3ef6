/*
 * Runs a program under fork and execve with its standard output and error each on its own
 * close-on-exec pipe, and buffers what arrives. pump is the only reader: read_line and wait call
 * it in a loop against a deadline. read_line takes whole lines from the front of a buffer, tracked
 * by that stream's taken offset, while wait drains until both pipes end and then reaps the child.
 * The destructor kills and reaps any process that wait did not reap, and closes whichever pipe
 * ends are still open.
 */
#include "loxo/testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "exec_args.hpp"
#include "tarn/testing/end_with_parent.h"

extern char** environ;

namespace loxo::test {
namespace {

using Clock = std::chrono::steady_clock;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Keeps each current environment entry whose name, the text before its first '=', is not a key of
// env, then appends every env pair. For example, with PATH=/bin in the environment and env {PATH:
// /x}, the other entries are kept and the result ends with PATH=/x.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!env.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of anything exec'd. dup2 in the child makes descriptors
    // without the flag, so only the child's stdout and stderr survive its execve.
    check(pipe2(out, O_CLOEXEC) == 0, "pipe2");
    check(pipe2(err, O_CLOEXEC) == 0, "pipe2");
    // Everything exec needs is built before fork: the child may only make
    // async-signal-safe calls.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = environment_with(env);
    const std::vector<char*> arg_ptrs = pointers(args);
    const std::vector<char*> env_ptrs = pointers(envs);

    const pid_t parent = getpid();
    pid_ = fork();
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        tarn::test::end_with_parent(parent);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // execve does not search PATH, so argv[0] must be a path to the program. If it fails,
        // _exit(127) leaves without running the parent's atexit handlers or flushing its stdio
        // buffers.
        execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        _exit(127);
    }
    // With the parent's write ends closed, read reports end of file once the child's copies are
    // closed.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

bool ChildProcess::pump(std::chrono::milliseconds timeout) {
    // poll ignores an entry with a negative descriptor, so a pipe already at end is skipped
    // without rebuilding the array.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    const int n = poll(fds, 2, static_cast<int>(timeout.count()));
    // After EINTR every revents is still zero, so nothing is read and the caller's loop simply
    // calls again.
    if (n < 0 && errno != EINTR) check(false, "poll");
    int* fd_of[2] = {&out_fd_, &err_fd_};
    std::string* buffer_of[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up with no data also sets revents; the read then returns 0, which closes that
        // end.
        if (*fd_of[i] < 0 || fds[i].revents == 0) continue;
        char chunk[4096];
        // At most one read of 4096 bytes per ready pipe per call, so longer output takes further
        // calls.
        const ssize_t got = read(*fd_of[i], chunk, sizeof chunk);
        if (got > 0) {
            buffer_of[i]->append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(*fd_of[i]);
            *fd_of[i] = -1;
        }
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout,
                                                   Stream stream) {
    const bool out = stream == Stream::Out;
    const std::string& buffer = out ? out_ : err_;
    std::size_t& taken = out ? out_taken_ : err_taken_;
    const int& fd = out ? out_fd_ : err_fd_;
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Searching from taken skips lines already returned. A trailing partial line stays
        // buffered until its newline comes.
        const auto end = buffer.find('\n', taken);
        if (end != std::string::npos) {
            std::string line = buffer.substr(taken, end - taken);
            taken = end + 1;
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Once the pipe has closed, a tail without a newline is never returned here; only wait
        // hands it back.
        if (left.count() <= 0 || fd < 0) return std::nullopt;
        pump(left);
    }
}

void ChildProcess::send_signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

Outcome ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Past the deadline the child is killed, and the blocking waitpid below then reaps it.
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            break;
        }
        // false means both pipes have reached end of file.
        if (!pump(left)) break;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Outcome outcome;
    // A normal exit sets exit_status. Death by a signal leaves exit_status at -1 and sets signal.
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // Only what read_line has not already returned goes into the outcome.
    outcome.out = out_.substr(out_taken_);
    outcome.err = err_.substr(err_taken_);
    return outcome;
}

Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            std::chrono::milliseconds timeout) {
    // wait sets pid_ to -1, so this temporary's destructor only closes descriptors.
    return ChildProcess(argv, env).wait(timeout);
}

}  // namespace loxo::test
