/*
 * Serves one scripted client on a Unix socket from a background thread. The constructor binds and
 * listens, then starts `serve`, which accepts one connection, reads its first frame, writes each
 * scripted reply, and, unless `hang_up` is set, keeps reading frames until the client closes or
 * goes quiet. `frames_` is written only by that thread and read by `frames()` only after the
 * thread is joined, so it needs no lock. The destructor joins the thread before closing the
 * listener and removing the socket file.
 */
#include "scripted_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "loxo/testing/frames.hpp"
#include "tarn/testing/unix_address.h"

namespace loxo_test {

using loxo::test::frame;
using loxo::test::read_frame;
using loxo::test::write_raw;

namespace {

// Safety net: a client that never comes or never closes ends the peer's wait.
constexpr std::chrono::milliseconds kTimeout{10'000};

}  // namespace

ScriptedPeer::ScriptedPeer(std::string path, Script script)
    : path_(std::move(path)), script_(std::move(script)) {
    // Created with close-on-exec, so a loxo-cli child started while the peer runs does not inherit
    // the listener.
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto addr = tarn::test::unix_address(path_);
    if (listener_ < 0 || !addr) {
        throw std::runtime_error("scripted peer: socket");
    }
    // Clears a file left at the path, since bind fails while one exists there.
    unlink(path_.c_str());
    if (bind(listener_, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0 ||
        listen(listener_, 4) != 0) {
        throw std::runtime_error(std::string("scripted peer: bind: ") + std::strerror(errno));
    }
    // Started only after listen has succeeded, so a client that connects right after construction
    // finds the socket ready.
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    // The thread is joined before the listener is closed, because serve may still be polling it.
    if (thread_.joinable()) thread_.join();
    close(listener_);
    unlink(path_.c_str());
}

// The first call joins and so waits for serve to finish. Later calls return the same recorded
// frames without waiting.
std::vector<std::string> ScriptedPeer::frames() {
    if (thread_.joinable()) thread_.join();
    return frames_;
}

void ScriptedPeer::serve() {
    pollfd p{listener_, POLLIN, 0};
    // No client within the timeout, or a poll error, ends serving with no frames recorded.
    if (poll(&p, 1, static_cast<int>(kTimeout.count())) <= 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (auto request = read_frame(fd, kTimeout)) {
        frames_.push_back(std::move(*request));
        // Stops at the first failed write, for example when the client has already gone, and
        // writes nothing more.
        for (const std::string& reply : script_.replies) {
            if (!write_raw(fd, frame(reply))) break;
        }
        // Anything more the client writes is recorded, so a test sees a second request.
        while (!script_.hang_up) {
            auto more = read_frame(fd, kTimeout);
            if (!more) break;
            frames_.push_back(std::move(*more));
        }
    }
    close(fd);
}

}  // namespace loxo_test
