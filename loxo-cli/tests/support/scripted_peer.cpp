#include "scripted_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace loxo_test {
namespace {

// Safety net: a client that never comes or never closes ends the peer's wait.
constexpr int kTimeoutMs = 10'000;

bool read_exactly(int fd, char* out, std::size_t n) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kTimeoutMs) <= 0) return false;
        const ssize_t got = read(fd, out, n);
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> read_frame(int fd) {
    unsigned char header[4];
    if (!read_exactly(fd, reinterpret_cast<char*>(header), 4)) return std::nullopt;
    const std::uint32_t length =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    std::string payload(length, '\0');
    if (!read_exactly(fd, payload.data(), length)) return std::nullopt;
    return payload;
}

}  // namespace

std::string frame(const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                    static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
    return out + payload;
}

ScriptedPeer::ScriptedPeer(std::string path, Script script)
    : path_(std::move(path)), script_(std::move(script)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listener_ < 0 || path_.size() >= sizeof addr.sun_path) {
        throw std::runtime_error("scripted peer: socket");
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    unlink(path_.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
        throw std::runtime_error(std::string("scripted peer: bind: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
    unlink(path_.c_str());
}

std::vector<std::string> ScriptedPeer::frames() {
    if (thread_.joinable()) thread_.join();
    return frames_;
}

void ScriptedPeer::serve() {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) <= 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (auto request = read_frame(fd)) {
        frames_.push_back(std::move(*request));
        for (const std::string& reply : script_.replies) {
            const std::string bytes = frame(reply);
            if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
        }
        // Anything more the client writes is recorded, so a test sees a second request.
        while (!script_.hang_up) {
            auto more = read_frame(fd);
            if (!more) break;
            frames_.push_back(std::move(*more));
        }
    }
    close(fd);
}

}  // namespace loxo_test
