#include "socket_connect.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "loxo/client.hpp"

namespace loxo {
namespace {

constexpr auto kLongestPause = std::chrono::milliseconds(50);

}  // namespace

bool peer_trusted(uid_t peer, uid_t self) noexcept {
    return peer == 0 || peer == self;
}

bool link_trusted(const std::string& path, uid_t self) noexcept {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    return peer_trusted(st.st_uid, self);
}

tarn::Result<tarn::SysSock> connect_daemon(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return tarn::Unexpected(tarn::os_error(ENAMETOOLONG));
    std::memcpy(addr.sun_path, path.data(), path.size());
    // Anyone may plant a link in /tmp where the kernel does not guard sticky folders,
    // and it may lead to some other socket run by root.
    if (!link_trusted(path, ::geteuid())) return tarn::Unexpected(tarn::os_error(EPERM));

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return tarn::Unexpected(tarn::last_os_error());
    tarn::SysSock sock = tarn::SysSock::from_raw_fd(fd);
    // A local stream connect completes at once or fails, with EAGAIN while the
    // daemon's backlog is full: a burst of clients, which the daemon works off.
    const auto deadline = std::chrono::steady_clock::now() + kBacklogDeadline;
    auto pause = std::chrono::milliseconds(1);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EAGAIN) return tarn::Unexpected(tarn::last_os_error());
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return tarn::Unexpected(tarn::os_error(EAGAIN));
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }

    ucred peer{};
    socklen_t len = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return tarn::Unexpected(tarn::last_os_error());
    if (len != sizeof(peer) || !peer_trusted(peer.uid, ::geteuid()))
        return tarn::Unexpected(tarn::os_error(EPERM));
    return sock;
}

}  // namespace loxo
