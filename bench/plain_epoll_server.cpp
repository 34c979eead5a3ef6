// The yardstick of the idle-clients benchmark: a plain epoll server of the daemon's
// frames, with no more per connection than a frame being read. Answers every frame
// with one fixed answer.
//
//   plain_epoll_server <socket path>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// The single answer sent back for every frame, whatever it carries; sizeof counts the terminating
// zero, so each use subtracts one.
constexpr char kAnswer[] = "{\"id\":1,\"response\":{\"ipc_status\":\"success\"}}";

// Read state of one connection: the four-byte little-endian length prefix, then the payload, until
// the frame is complete.
struct Conn {
    std::uint8_t header[4] = {};
    std::uint32_t have = 0;  // bytes of header and payload read
    std::string payload;
};

// Reads what has arrived; false when the connection is done.
bool serve(int fd, Conn& c) {
    // Reads until the nonblocking socket is drained. EAGAIN keeps the connection, a read of zero
    // means the peer closed, and any other error ends it.
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN;
        // Going byte by byte handles a frame split over several reads as well as several frames
        // arriving in one read.
        for (ssize_t i = 0; i < n; ++i) {
            if (c.have < 4) {
                c.header[c.have++] = static_cast<std::uint8_t>(buf[i]);
                if (c.have < 4) continue;
            } else {
                c.payload += buf[i];
                ++c.have;
            }
            // The length is decoded little-endian. For example, a header of 05 00 00 00 gives 5,
            // so the answer goes out once have reaches 9; a zero-length frame is answered at its
            // fourth header byte.
            const std::uint32_t len = c.header[0] | c.header[1] << 8 | c.header[2] << 16 |
                                      static_cast<std::uint32_t>(c.header[3]) << 24;
            if (c.have - 4 < len) continue;
            std::uint8_t out[4 + sizeof kAnswer - 1];
            const std::uint32_t answer_len = sizeof kAnswer - 1;
            for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(answer_len >> (8 * b));
            std::memcpy(out + 4, kAnswer, answer_len);
            // With MSG_NOSIGNAL, a closed peer gives an error instead of SIGPIPE. A short send
            // ends the connection instead of being retried.
            if (::send(fd, out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out))
                return false;
            // Resetting lets the next byte start a new header.
            c = Conn{};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Refuses a path with no room left for its terminating zero.
    if (std::strlen(argv[1]) >= sizeof addr.sun_path) return 2;
    std::strcpy(addr.sun_path, argv[1]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 128) != 0) {
        std::perror("listen");
        return 1;
    }
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{EPOLLIN, {.fd = listener}};
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::unordered_map<int, Conn> conns;
    for (;;) {
        epoll_event events[64];
        const int n = ::epoll_wait(ep, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                // Accepts until the nonblocking listener has nothing pending.
                for (;;) {
                    const int c =
                        ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (c < 0) break;
                    epoll_event cev{EPOLLIN, {.fd = c}};
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    conns.emplace(c, Conn{});
                }
            } else if (!serve(fd, conns[fd])) {
                ::close(fd);
                conns.erase(fd);
            }
        }
    }
}
