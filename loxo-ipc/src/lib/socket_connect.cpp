#include "socket_connect.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loxo/client.hpp"

namespace loxo {

std::string socket_path() {
    if (const char* path = std::getenv(kSocketPathVariable); path && *path) return path;
    return "/tmp/" + std::string(kServiceName);
}

bool peer_trusted(uid_t peer, uid_t self) noexcept {
    return peer == 0 || peer == self;
}

tarn::Result<tarn::SysSock> connect_daemon(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return tarn::os_error(ENAMETOOLONG);
    std::memcpy(addr.sun_path, path.data(), path.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return tarn::last_os_error();
    tarn::SysSock sock = tarn::SysSock::from_raw_fd(fd);
    // A local stream connect completes at once or fails (EAGAIN on a full backlog).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return tarn::last_os_error();

    ucred peer{};
    socklen_t len = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) return tarn::last_os_error();
    if (len != sizeof(peer) || !peer_trusted(peer.uid, ::geteuid())) return tarn::os_error(EPERM);
    return sock;
}

}  // namespace loxo
