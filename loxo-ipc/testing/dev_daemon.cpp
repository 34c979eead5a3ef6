/*
 * Runs the development daemon binary as a child, with its standard error sent to a log file inside
 * a fresh mkdtemp directory that also holds the socket path. start prepends --socket and then
 * calls spawn and listening. spawn stops any earlier daemon first, so one DevDaemon drives at most
 * one process at a time. exit_status caches the waitpid status in status_, so listening, stop and
 * later callers share a single reap. stop removes the leftover socket file so that a later
 * listening cannot mistake it for a live daemon.
 */
#include "loxo/testing/dev_daemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "exec_args.hpp"
#include "tarn/testing/end_with_parent.h"
#include "tarn/testing/eventually.h"

extern char** environ;

namespace loxo::test {
namespace {

namespace fs = std::filesystem;

// The daemon listens within this (times the build's factor).
constexpr auto kSafetyTimeout = std::chrono::seconds(10);

}  // namespace

DevDaemon::DevDaemon() {
    char tmpl[] = "/tmp/loxo-devd-XXXXXX";
    // mkdtemp fills in the X characters in tmpl itself. The constructor has no way to report
    // failure, so it aborts.
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
    socket_ = dir_ + "/loxo_service";
    log_ = dir_ + "/devd.log";
}

DevDaemon::~DevDaemon() {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

bool DevDaemon::start(std::vector<std::string> options) {
    options.insert(options.begin(), {"--socket", socket_});
    return spawn(std::move(options)) && listening();
}

bool DevDaemon::spawn(std::vector<std::string> args, std::optional<std::string> env_socket) {
    stop();
    status_.reset();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("LOXO_SOCKET_PATH=")) env.emplace_back(*e);
    if (env_socket) env.push_back("LOXO_SOCKET_PATH=" + *env_socket);
    args.insert(args.begin(), LOXO_DEVD_BINARY);
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);

    // Everything the child needs is made before fork: it may only make async-signal-safe
    // calls.
    const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) return false;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        tarn::test::end_with_parent(parent);
        ::dup2(log, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    // When fork fails, pid_ is -1, which makes signal, stop and exit_status do nothing.
    if (pid_ < 0) pid_ = -1;
    return pid_ > 0;
}

bool DevDaemon::listening() {
    bool ended = false;
    return tarn::test::eventually(
               [&] {
                   // symlink_status looks at the socket file itself. The non-blocking exit_status
                   // check ends the wait early if the daemon has died, and ended then turns an
                   // eventually that succeeded into false.
                   if (fs::exists(fs::symlink_status(socket_))) return true;
                   return ended = exit_status(false).has_value();
               },
               kSafetyTimeout) &&
           !ended;
}

void DevDaemon::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<int> DevDaemon::exit_status(bool wait) {
    if (status_) return status_;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the daemon still runs. That is not pid_, so nothing is
    // cached and nullopt is returned.
    if (pid_ <= 0 || ::waitpid(pid_, &status, wait ? 0 : WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return status_ = status;
}

void DevDaemon::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // This blocking wait reaps the killed daemon and caches its status.
    exit_status(true);
    // A killed daemon leaves its socket file behind; the next start must not take it
    // for a listening daemon.
    std::error_code ignored;
    fs::remove(socket_, ignored);
}

std::string DevDaemon::log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace loxo::test
