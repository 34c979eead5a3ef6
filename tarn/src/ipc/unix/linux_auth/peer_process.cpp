#include "ipc/unix/linux_auth/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace tarn::detail {
namespace {

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older headers lack it
#endif

Result<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return Unexpected(last_os_error());
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

bool PinnedProcess::exited() const {
    // A pidfd turns readable once its process has exited.
    pollfd p{pidfd.get(), POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

Result<ucred> peer_credentials(int sock_fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(sock_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return Unexpected(last_os_error());
    if (len != sizeof(cred)) return Unexpected(os_error(EINVAL));
    return cred;
}

Result<pid_t> peer_process_id(int sock_fd) {
    auto cred = peer_credentials(sock_fd);
    if (!cred) return Unexpected(cred.error());
    return cred->pid;
}

Result<PinnedProcess> pin_peer(int sock_fd, pid_t pid) {
    // Pid 0: the peer lives where this process cannot name it (another pid namespace).
    if (pid <= 0) return Unexpected(os_error(ESRCH));
    int pidfd = -1;
    socklen_t len = sizeof(pidfd);
    if (::getsockopt(sock_fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0) {
        if (len != sizeof(pidfd) || pidfd < 0) return Unexpected(os_error(EINVAL));
        return PinnedProcess{pid, UniqueFd(pidfd)};
    }
    // The kernel refuses a peer that no longer exists with EINVAL or ESRCH; only a
    // kernel that does not know the option at all is worth asking by process id.
    if (errno == EINVAL || errno == ESRCH) return Unexpected(os_error(ESRCH));
    if (errno != ENOPROTOOPT) return Unexpected(last_os_error());
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return Unexpected(last_os_error());
    return PinnedProcess{pid, UniqueFd(pidfd)};
}

bool leader_exited(pid_t pid) {
    // Its status then reads "State:\tZ (zombie)" while the process lives on.
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    char text[512];
    ssize_t n = ::read(file.get(), text, sizeof(text) - 1);
    if (n <= 0) return false;
    return std::string_view(text, static_cast<size_t>(n)).find("\nState:\tZ") !=
           std::string_view::npos;
}

Result<PeerExecutable> open_peer_executable(const PinnedProcess& process) {
    const std::string link = "/proc/" + std::to_string(process.pid) + "/exe";
    UniqueFd file(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return Unexpected(last_os_error());
    auto path = read_link(link);
    if (!path) return Unexpected(path.error());
    return PeerExecutable{std::move(file), std::move(*path)};
}

}  // namespace tarn::detail
