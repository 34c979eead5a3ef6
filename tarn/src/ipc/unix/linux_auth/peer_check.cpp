// The peer check: who connected, what it runs, and whether that code is signed as
// required.
#include "tarn/peer_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>
#include <sstream>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "ipc/unix/linux_auth/code_signature.h"
#include "ipc/unix/linux_auth/peer_code.h"
#include "ipc/unix/linux_auth/peer_process.h"
#include "ipc/unix/linux_auth/socket_holders.h"

namespace tarn {
namespace {

class PeerCheckCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "peer check"; }
    std::string message(int) const override { return "Peer check failed"; }
};

}  // namespace

std::error_code peer_refused_error() noexcept {
    static const PeerCheckCategory category;
    return {1, category};
}

std::ostream& operator<<(std::ostream& os, const PeerCheckError& e) {
    if (auto* os_err = e.get_if<PeerCheckError::OsError>())
        return os << "OsError(" << os_err->status << ")";
    if (auto* cf = e.get_if<PeerCheckError::CFError>()) return os << "CFError(" << cf->info << ")";
    return os << "Unsigned";
}

std::string PeerCheckError::to_string() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

namespace {

PeerCheckError os_failure(std::error_code err) {
    return PeerCheckError::OsError{err.value()};
}
PeerCheckError refused(std::string why) {
    return PeerCheckError::CFError{std::move(why)};
}

// Why the pinned process's executable cannot be opened: a process whose main thread
// has exited keeps running in its other threads, but /proc no longer shows what it runs.
PeerCheckError unopenable(const detail::PinnedProcess& process, std::error_code err) {
    if (err == os_error(ENOENT) && !process.exited() && detail::leader_exited(process.pid))
        return refused("the main thread of process " + std::to_string(process.pid) +
                       " has exited: what the process runs can no longer be read");
    return os_failure(err);
}

// What must hold of the pinned process before its executable is worth verifying: it
// runs in this user namespace, holds the peer's end of the socket, none of its threads
// is traced, and the code mapped into it is its executable's, root's or the kernel's.
// Read through /proc/<pid> while pinned.
std::optional<PeerCheckError> check_process(const SysSock& sock,
                                            const detail::PinnedProcess& process,
                                            const detail::PeerExecutable& exe,
                                            const detail::CheckDeadline& deadline) {
    const std::string who = "process " + std::to_string(process.pid);
    auto same_namespace = detail::in_own_user_namespace(process.pid);
    if (!same_namespace) return os_failure(same_namespace.error());
    if (!*same_namespace) return refused(who + " runs in another user namespace");

    auto peer_end = detail::peer_socket_inode(sock.as_raw_fd());
    if (!peer_end) return os_failure(peer_end.error());
    if (!*peer_end) return os_failure(os_error(ESRCH));  // the peer closed its end
    auto held = detail::process_holds_socket(process.pid, **peer_end, deadline);
    if (!held) return os_failure(held.error());
    if (!*held) return refused(who + " does not hold the peer's socket");

    auto traced = detail::traced_thread(process.pid, deadline);
    if (!traced) return os_failure(traced.error());
    if (*traced) return refused(who + ": " + **traced);

    struct stat exe_stat {};
    if (::fstat(exe.file.get(), &exe_stat) != 0) return os_failure(last_os_error());
    auto foreign = detail::foreign_code(process.pid, exe_stat.st_dev, exe_stat.st_ino, deadline);
    if (!foreign) return os_failure(foreign.error());
    if (*foreign) return refused(who + " " + **foreign);
    return std::nullopt;
}

}  // namespace

PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust,
                           std::chrono::steady_clock::time_point deadline) {
    return detail::check_peer_until(sock, requirement, trust, {.at = deadline});
}

namespace detail {

PeerCheckResult check_peer_until(const SysSock& sock, const PeerRequirement& requirement,
                                 const SigningTrust& trust, const CheckDeadline& until) {
    auto pid = detail::peer_process_id(sock.as_raw_fd());
    if (!pid) return pid.error();
    auto process = detail::pin_peer(sock.as_raw_fd(), *pid);
    if (!process) return os_failure(process.error());
    // Marked before its executable is opened: a program exec'd later shows to the guard.
    auto program = PeerGuard::mark_program(process->pid);

    auto exe = detail::open_peer_executable(*process);
    std::optional<PeerCheckError> refusal =
        exe ? check_process(sock, *process, *exe, until) : unopenable(*process, exe.error());
    // Only while the pinned process lives is its id still its own: checked after every
    // read through /proc/<pid>, so none can have reached a newer process.
    if (process->exited()) return os_failure(os_error(ESRCH));
    if (refusal) return *refusal;
    if (auto bad_signature = detail::verify_executable(*exe, requirement, trust, until))
        return *bad_signature;
    if (until.passed()) return os_failure(os_error(ETIMEDOUT));
    if (!program) return os_failure(program.error());
    auto guard = PeerGuard::hold(sock, process->pid, process->pidfd.release(), *program);
    if (!guard) return os_failure(guard.error());
    return std::move(*guard);
}

}  // namespace detail
}  // namespace tarn
