/*
 * Test-side helpers for the tarn frame format over a Unix stream socket. connect_local opens the
 * connection. frame and write_frame build a length header plus payload with tarn::append_frame and
 * send it. read_frame reads exactly one header, then exactly the length decoded from it. Every
 * read goes through read_exactly, which polls before each read, so a silent peer ends in failure
 * instead of a hang.
 */
#include "loxo/testing/frames.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tarn/ipc_socket.h"
#include "tarn/testing/unix_address.h"

namespace loxo::test {
namespace {

bool read_exactly(int fd, char* out, size_t n, std::chrono::milliseconds timeout) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        // The timeout bounds each poll, not the whole read. poll returning 0 on timeout, or -1 on
        // any error including EINTR, makes the read give up.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        const ssize_t got = ::read(fd, out, n);
        // A return of 0 is end of stream, so a peer that closes in the middle of a frame fails the
        // read.
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

int connect_local(const std::string& path) {
    const auto addr = tarn::test::unix_address(path);
    if (!addr) {
        // When unix_address yields no address, errno is set by hand, so callers read this failure
        // the same way as one from socket or connect.
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0) {
        // close may change errno, so the error from connect is saved and restored.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

std::string frame(std::string_view payload) {
    std::string out;
    tarn::append_frame(out, payload);
    return out;
}

std::optional<std::string> read_frame(int fd, std::chrono::milliseconds timeout) {
    uint8_t header[tarn::kFrameHeaderSize];
    if (!read_exactly(fd, reinterpret_cast<char*>(header), sizeof header, timeout))
        return std::nullopt;
    // A zero length gives an empty payload, and read_exactly then succeeds at once without
    // polling.
    std::string payload(tarn::decode_frame_length(header), '\0');
    if (!read_exactly(fd, payload.data(), payload.size(), timeout)) return std::nullopt;
    return payload;
}

bool write_raw(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer fail the send with EPIPE instead of raising SIGPIPE.
        // send may write only part, so the loop drops what went out and retries the rest.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool write_frame(int fd, std::string_view payload) {
    return write_raw(fd, frame(payload));
}

}  // namespace loxo::test
