/*
 * Stands in for the daemon's listening side in client tests. The constructor makes a fresh
 * directory under /tmp, listens on a Unix stream socket inside it and exports its path through
 * LOXO_SOCKET_PATH, so a client made afterwards in this process connects here. A test then calls
 * accept, reads requests with read_request, writes replies built with message, and may call
 * wait_for_eof to see the client close. Fd owns each descriptor and closes it once. Every wait is
 * bounded by kTimeoutMs and records a gtest failure instead of hanging.
 */
#include "scripted_daemon.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tarn/testing/unix_address.h"

namespace loxo::test {
namespace {

constexpr int kTimeoutMs = 5000;

// True only when poll reports the descriptor ready in time; a timeout (0) or an error (−1) gives
// false.
bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kTimeoutMs) == 1;
}

}  // namespace

// Moves leave the source at −1, so each descriptor is closed by exactly one owner.
Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
Fd::~Fd() {
    reset();
}
void Fd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // Setting −1 makes a second reset, such as the destructor's, do nothing.
    fd_ = -1;
}

ScriptedDaemon::ScriptedDaemon(int backlog) {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/loxo-test-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    dir_ = dir;
    path_ = dir_ + "/loxo_service";
    listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto addr = tarn::test::unix_address(path_);
    // The constructor has no way to report a failure, so it aborts instead.
    if (!addr || ::bind(listener_.get(), tarn::test::as_sockaddr(*addr), sizeof *addr) != 0 ||
        ::listen(listener_.get(), backlog) != 0)
        std::abort();
    ::setenv("LOXO_SOCKET_PATH", path_.c_str(), 1);
}

ScriptedDaemon::~ScriptedDaemon() {
    // The listener is closed before its directory is removed.
    listener_.reset();
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir_, ignored);
}

Fd ScriptedDaemon::accept() {
    if (!wait_readable(listener_.get())) {
        ADD_FAILURE() << "no client connected";
        return Fd();
    }
    return Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

IpcRequestWrapper read_request(int fd) {
    auto payload = read_frame(fd);
    if (!payload) {
        ADD_FAILURE() << "no request arrived";
        // Returns a default wrapper so the test goes on with the failure already recorded.
        return {};
    }
    auto request = IpcRequestWrapper::from_str(*payload);
    if (!request) {
        ADD_FAILURE() << "request does not parse: " << *payload;
        return {};
    }
    return *request;
}

bool wait_for_eof(int fd) {
    char scratch[4096];
    for (;;) {
        if (!wait_readable(fd)) return false;
        ssize_t n = ::read(fd, scratch, sizeof(scratch));
        if (n == 0) return true;
        // A reset connection counts as closed; any other error, including EINTR, gives false.
        if (n < 0) return errno == ECONNRESET;
    }
}

std::string message(std::uint64_t id, std::string_view response_json) {
    // For example, message(3, "true") gives {"id":3,"response":true}; response_json is inserted
    // verbatim.
    return "{\"id\":" + std::to_string(id) + ",\"response\":" + std::string(response_json) + "}";
}

}  // namespace loxo::test
