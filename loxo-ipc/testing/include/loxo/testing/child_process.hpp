// Runs a program as a child process with its standard output and error captured,
// the way a user's shell would run it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace loxo::test {

struct Outcome {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

class ChildProcess {
  public:
    // Starts `argv[0]` with `argv`, the caller's environment plus `env` (a value
    // replaces a variable of the same name).
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the process if it still runs.
    ~ChildProcess();

    enum class Stream { Out, Err };

    // The next line of standard output (or error) without its "\n", or nothing when
    // that stream ends or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout,
                                         Stream stream = Stream::Out);

    void send_signal(int signal);

    // Collects the remaining output and waits for the end. A process still running
    // after `timeout` is killed (a safety net; the outcome then shows SIGKILL).
    Outcome wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    // Reads whatever is available into the buffers; false when both pipes are at end.
    bool pump(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t out_taken_ = 0;  // bytes of out_ already returned by read_line
    std::size_t err_taken_ = 0;
};

// Runs to the end and returns what it did.
Outcome run(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace loxo::test
