/*
 * Runs a program through posix_spawn with standard output and standard error each sent into a
 * close-on-exec pipe and standard input from /dev/null, then reads both pipes until end of stream
 * with poll, and finally reaps the child with waitpid. The parent's write ends must be closed
 * before collecting, or end of stream never arrives.
 */
#include "os/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/unique_fd.h"

namespace tarn::detail {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 file actions give it fresh copies on 1
    // and 2 that are not close-on-exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(last_os_error());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Reads both streams to their end, so that neither can fill up and stall the program.
void collect(Pipe& out_pipe, Pipe& err_pipe, CommandOutput& output) {
    pollfd fds[2] = {{out_pipe.read.get(), POLLIN, 0}, {err_pipe.read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&output.out, &output.err};
    int open_streams = 2;
    char buf[4096];
    while (open_streams > 0) {
        // With no timeout, poll returns only when a stream has data or has closed; any failure
        // other than EINTR ends collection with whatever was read so far.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A finished stream gets fd -1, which poll ignores, so it is never read again.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            // End of stream and a read error both close that stream for this loop.
            if (n <= 0) {
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            std::string& sink = *sinks[i];
            // Bytes past the cap are read and dropped, so the child never blocks on a full pipe.
            // For example, with 65530 bytes kept and 4096 read, only 6 are appended.
            sink.append(buf, std::min(static_cast<size_t>(n), kMaxCommandOutput - sink.size()));
        }
    }
}

}  // namespace

Result<CommandOutput> run_command(const std::string& program,
                                  const std::vector<std::string>& args) {
    auto out_pipe = make_pipe();
    if (!out_pipe) return Unexpected(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return Unexpected(err_pipe.error());

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write.get(), STDERR_FILENO);
    // The caller may block signals (for a signal source) or ignore SIGPIPE; the tool
    // starts with neither.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Only a fixed PATH and LC_ALL=C reach the child, never the caller's environment.
    char path_env[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale_env[] = "LC_ALL=C";
    char* envp[] = {path_env, locale_env, nullptr};

    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, so it is wrapped directly.
    if (int err =
            ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp);
        err != 0)
        return Unexpected(os_error(err));
    // The parent's copies of the write ends must be closed here, or the pipes never report end of
    // stream to collect.
    out_pipe->write.reset();
    err_pipe->write.reset();

    CommandOutput output;
    collect(*out_pipe, *err_pipe, output);
    int status = 0;
    // Retried on EINTR so that a signal does not leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Unexpected(last_os_error());
    }
    output.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace tarn::detail
