#include "tarn/peer_guard.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "ipc/unix/linux_auth/peer_process.h"
#include "net/os/readiness.h"
#include "rt/error_texts.h"

namespace tarn {

const std::error_category& peer_guard_category() noexcept {
    static const detail::ErrorTexts<PeerGuardErrc, 2> category(
        "peer guard",
        {{
            {PeerGuardErrc::foreign_sender,
             "a process other than the checked peer wrote on the connection"},
            {PeerGuardErrc::peer_exited, "the checked peer has exited"},
        }},
        "peer guard error");
    return category;
}

std::error_code make_error_code(PeerGuardErrc e) noexcept {
    return {static_cast<int>(e), peer_guard_category()};
}

Result<PeerGuard> PeerGuard::pin_connector(const SysSock& sock) {
    auto pid = detail::peer_process_id(sock.as_raw_fd());
    if (!pid) return Unexpected(pid.error());
    auto pinned = detail::pin_peer(sock.as_raw_fd(), *pid);
    if (!pinned) return Unexpected(pinned.error());
    return hold(sock, pinned->pid, pinned->pidfd.release());
}

Result<PeerGuard> PeerGuard::hold(const SysSock& sock, pid_t pid, int pidfd) {
    SysSock watch = SysSock::from_raw_fd(pidfd);
    const int on = 1;
    if (::setsockopt(sock.as_raw_fd(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0)
        return Unexpected(last_os_error());
    return PeerGuard(pid, std::move(watch));
}

bool PeerGuard::exited() const noexcept {
    // A pidfd turns readable once its process has exited.
    pollfd p{pidfd_.as_raw_fd(), POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

std::error_code PeerGuard::admit(std::optional<pid_t> sender) const noexcept {
    if (!sender || *sender != pid_) return PeerGuardErrc::foreign_sender;
    // The id is the guarded process's only while it lives: a chunk stamped with it
    // after its exit may come from a later process given the same id.
    if (exited()) return PeerGuardErrc::peer_exited;
    return {};
}

Poll<std::error_code> PeerGuard::poll_exit(Context& cx) noexcept {
    Poll<Result<Unit>> r = detail::attempt_io<Unit>(pidfd_, cx, Interest::Read, [&] {
        return exited() ? Result<Unit>(Unit{}) : Result<Unit>(Unexpected(os_error(EAGAIN)));
    });
    if (!r) return std::nullopt;
    // The event of a pidfd whose process is also reaped carries a hang-up, which reads
    // as an error: the exit is what it tells.
    if (!*r && !exited()) return r->error();
    return std::error_code(PeerGuardErrc::peer_exited);
}

}  // namespace tarn
