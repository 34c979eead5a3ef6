/*
 * Runs a local Unix-socket server for tests. The constructor makes a private temporary directory,
 * binds and listens there, exports the path in LOXO_SOCKET_PATH, and starts an accept thread. Each
 * accepted connection gets its own serving thread, which cuts incoming bytes into length-prefixed
 * frames, answers each one through answer, and passes the replies to a writer thread for that
 * connection. The acceptor and the destructor share the connection and thread lists under mutex_.
 * Teardown goes in order: the listener is shut down so the blocked accept4 returns an error and
 * the acceptor exits, then every connection is shut down so its reader sees end of stream, and
 * only then are threads joined and descriptors closed.
 */
#include "echo_daemon.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "loxo/proto/request.hpp"
#include "loxo/proto/response.hpp"
#include "tarn/ipc_socket.h"
#include "tarn/testing/unix_address.h"

namespace loxo::test {

EchoDaemon::EchoDaemon() {
    char dir[] = "/tmp/loxo-echo-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so dir holds the real directory name afterwards; a
    // failure aborts the whole test process.
    if (!::mkdtemp(dir)) std::abort();
    dir_ = dir;
    path_ = dir_ + "/loxo_service";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An empty address, a failed bind or a failed listen all abort the process.
    const auto addr = tarn::test::unix_address(path_);
    if (!addr || ::bind(listener_, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0 ||
        ::listen(listener_, 64) != 0)
        std::abort();
    ::setenv("LOXO_SOCKET_PATH", path_.c_str(), 1);
    // Started last, so accept_loop only ever sees a listening socket.
    acceptor_ = std::thread([this] { accept_loop(); });
}

EchoDaemon::~EchoDaemon() {
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined first, so no new descriptor or thread can join the lists while they
    // are walked and joined below.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // shutdown rather than close wakes each blocked read with end of stream while the
        // descriptor number stays valid and owned.
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : servers_) t.join();
    // Closing only after every server thread is joined keeps a descriptor number from being reused
    // while a thread still reads or writes it.
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void EchoDaemon::accept_loop() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // This loop ends when the destructor shuts the listener down, and also on any other accept
        // error.
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        // serve is static and captures only fd, so a server thread never touches the daemon
        // object.
        servers_.emplace_back([fd] { serve(fd); });
    }
}

std::string EchoDaemon::answer(const unsigned char* payload, std::size_t size) {
    auto request = IpcRequestWrapper::from_slice({payload, size});
    // A request that does not parse yields an empty string, which serve treats as "send nothing".
    if (!request) return {};
    IpcResponse response{IpcStatus::Success};
    if (auto* ssid = std::get_if<TrustedSSID>(&request->request.payload())) {
        // Only the first len bytes of the name array are copied back.
        response.payload = std::string(ssid->ssid.begin(), ssid->ssid.begin() + ssid->len);
    } else if (request->request.kind() == IpcRequest::Kind::GetLoxoStats) {
        response.payload = LoxoStats{true, 1, 2, 3, 4, 0.5f};
    }
    // The reply carries the request's id, so the client can match it to its callback.
    return IpcResponseWrapper{request->id, response}.to_string();
}

// Reads whatever has arrived and answers every whole frame in it. Answers leave from
// a writer thread of their own, so that reading never waits on the client reading:
// a client whose writes are blocked does not read meanwhile.
void EchoDaemon::serve(int fd) {
    std::mutex mutex;
    std::condition_variable cv;
    std::string pending;
    bool finished = false;
    std::thread writer([&] {
        std::string out;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return finished || !pending.empty(); });
                // The writer returns only when finished is set and nothing is queued, so replies
                // queued before end of stream still go out.
                if (pending.empty()) return;
                // The swap takes the whole queue and leaves pending empty, so the reader can keep
                // appending while this thread sends without the lock.
                out.swap(pending);
            }
            for (std::size_t sent = 0; sent < out.size();) {
                ssize_t w = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; on any
                // failed send the writer stops and the rest is dropped.
                if (w <= 0) return;
                sent += static_cast<std::size_t>(w);
            }
            out.clear();
        }
    });

    std::vector<unsigned char> in;
    unsigned char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0) break;
        in.insert(in.end(), chunk, chunk + n);
        std::size_t at = 0;
        std::string out;
        while (in.size() - at >= tarn::kFrameHeaderSize) {
            const std::uint32_t len = tarn::decode_frame_length(in.data() + at);
            // The remaining bytes after the header are compared with len instead of adding len to
            // at. A frame whose body has not fully arrived stays in in for the next read.
            if (in.size() - at - tarn::kFrameHeaderSize < len) break;
            std::string reply = answer(in.data() + at + tarn::kFrameHeaderSize, len);
            at += tarn::kFrameHeaderSize + len;
            // A request that yields an empty reply is still consumed; it just produces no frame.
            if (!reply.empty()) tarn::append_frame(out, std::string_view(reply));
        }
        // Only an unfinished frame's bytes are kept for the next read.
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        std::lock_guard lock(mutex);
        pending += out;
        cv.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        // Setting finished under the lock keeps the writer from missing it between its predicate
        // check and its wait.
        finished = true;
        cv.notify_one();
    }
    // The writer captures these locals by reference, so it must end before serve returns.
    writer.join();
}

}  // namespace loxo::test
