// What the socket benchmarks share: a clock in nanoseconds, and a peer that echoes
// frames (4-byte little-endian length, then the payload) with blocking calls.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ns_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

inline bool read_full(int fd, void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n) {
        ssize_t r = ::read(fd, b, n);
        if (r <= 0) return false;
        b += r;
        n -= size_t(r);
    }
    return true;
}

// One frame in one gathered write.
inline bool write_frame(int fd, const uint8_t* payload, uint32_t len) {
    uint8_t hdr[4] = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24)};
    iovec iov[2] = {{hdr, 4}, {const_cast<uint8_t*>(payload), len}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    return ::sendmsg(fd, &msg, MSG_NOSIGNAL) == ssize_t(4 + len);
}

inline bool read_frame(int fd, std::vector<uint8_t>& buf) {
    uint8_t hdr[4];
    if (!read_full(fd, hdr, 4)) return false;
    uint32_t len = hdr[0] | hdr[1] << 8 | hdr[2] << 16 | uint32_t(hdr[3]) << 24;
    buf.resize(len);
    return read_full(fd, buf.data(), len);
}

// The peer: echoes every frame until the socket closes, then closes its end.
inline std::thread echo_peer(int fd) {
    return std::thread([fd] {
        std::vector<uint8_t> buf;
        while (read_frame(fd, buf) && write_frame(fd, buf.data(), uint32_t(buf.size()))) {
        }
        ::close(fd);
    });
}

}  // namespace bench
