// The development daemon as a real process on a socket in a private directory, its
// standard error kept in a log file there. Failures come back as return values, so
// programs without a test framework can use it too.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace loxo::test {

class DevDaemon {
  public:
    // Makes the private directory; nothing runs yet.
    DevDaemon();
    DevDaemon(const DevDaemon&) = delete;
    DevDaemon& operator=(const DevDaemon&) = delete;
    // Kills a daemon still running and removes the directory.
    ~DevDaemon();

    const std::string& socket_path() const noexcept { return socket_; }
    const std::string& dir() const noexcept { return dir_; }

    // Starts the daemon on socket_path() with `options` and waits until it listens;
    // false when it could not start, ended, or did not listen in time.
    bool start(std::vector<std::string> options);
    // Starts the daemon with exactly `args`, without waiting. Its environment is ours
    // without LOXO_SOCKET_PATH, or with it set to `env_socket` when given.
    bool spawn(std::vector<std::string> args, std::optional<std::string> env_socket = {});
    // Waits until the socket file appears (only once the daemon listens); false when
    // the daemon ends first or the safety timeout passes.
    bool listening();

    void signal(int sig) const;
    // The waitpid status once the daemon has ended, waiting for it when `wait`.
    std::optional<int> exit_status(bool wait);
    // Kills a running daemon and waits for it.
    void stop();
    // What the daemon wrote to standard error so far.
    std::string log() const;

  private:
    std::string dir_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace loxo::test
