// `PeerGuard`: holds an accepted local connection to the one process it was made for.
//
// SO_PEERCRED names the process that connected, not the one that writes: a copy of the
// socket can be passed on (SCM_RIGHTS, pidfd_getfd, an io_uring's fixed files, a
// fork). The kernel stamps every chunk written on a local stream socket with its
// sender's process id once the receiver asks for it (SO_PASSCRED), and never joins
// chunks of two senders in one read. A guarded receive takes only chunks stamped with
// the guarded process's id and ends the connection at the first other one; and it
// ends the connection once that process has exited (its pidfd), so that no later
// process given the same id can speak in its name.
//
//   auto guard = PeerGuard::pin_connector(conn);     // or what check_peer yields
//   if (!guard) refuse(conn);
//   auto receive = IpcSocket::recv(conn, storage, limit, *guard);
//   auto frame = co_await receive;   // PeerGuardErrc::foreign_sender or ::peer_exited
//
// Sockets accepted from an IpcListener pass credentials from their first byte on.
// Another listener's sockets pass them only from the guard's making: bytes written
// before it carry no sender and end the connection.
//
// The guarded process's own conduct stays its own: if it runs other code later (exec
// keeps its id), or writes what another process hands it, the guard cannot tell. A
// sender in another process-id namespace than the reader's shows no id and is refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <system_error>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

enum class PeerGuardErrc {
    foreign_sender = 1,  // a process other than the guarded one wrote on the connection
    peer_exited,         // the guarded process has exited
};

const std::error_category& peer_guard_category() noexcept;
std::error_code make_error_code(PeerGuardErrc e) noexcept;

class PeerGuard {
  public:
    // Pins the process that connected on `sock` (SO_PEERPIDFD; on kernels before 6.5
    // the process now holding the id SO_PEERCRED gives) and asks for the senders'
    // credentials. ESRCH when that process is gone or cannot be named here.
    static Result<PeerGuard> pin_connector(const SysSock& sock);
    // Holds `sock` to the process `pid`, pinned by `pidfd` (taken over).
    static Result<PeerGuard> hold(const SysSock& sock, pid_t pid, int pidfd);

    PeerGuard(PeerGuard&&) noexcept = default;
    PeerGuard& operator=(PeerGuard&&) noexcept = default;

    pid_t pid() const noexcept { return pid_; }

    // True once the guarded process has exited.
    bool exited() const noexcept;
    // Whether bytes received with the credentials of `sender` (nothing: none came) may
    // be taken: an empty code, else the error that ends the connection.
    std::error_code admit(std::optional<pid_t> sender) const noexcept;
    // Finishes with PeerGuardErrc::peer_exited once the process has exited; until then
    // it is pending, and the task is woken when it exits. The guard must stay in place
    // while a wait may be registered.
    Poll<std::error_code> poll_exit(Context& cx) noexcept;

  private:
    PeerGuard(pid_t pid, SysSock pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}
    pid_t pid_;
    SysSock pidfd_;  // readable once the process has exited
};

}  // namespace tarn

template <>
struct std::is_error_code_enum<tarn::PeerGuardErrc> : std::true_type {};
