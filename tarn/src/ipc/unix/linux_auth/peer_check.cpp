// The peer check: who connected, what it runs, and whether that code is signed as
// required.
#include "tarn/peer_check.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <ostream>
#include <sstream>

#include "ipc/unix/linux_auth/check_phases.h"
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
// is traced, its environment lets its loader take code only from root's files, and
// the code mapped into it is its executable's, root's or the kernel's. Read through
// /proc/<pid> while pinned.
std::optional<PeerCheckError> check_process(const detail::PeerIdentity& peer,
                                            const detail::PeerExecutable& exe,
                                            const detail::CheckDeadline& deadline) {
    const pid_t pid = peer.process.pid;
    const std::string who = "process " + std::to_string(pid);
    auto same_namespace = detail::in_own_user_namespace(pid);
    if (!same_namespace) return os_failure(same_namespace.error());
    if (!*same_namespace) return refused(who + " runs in another user namespace");

    auto held = detail::process_holds_socket(pid, peer.peer_end, deadline);
    if (!held) return os_failure(held.error());
    if (!*held) return refused(who + " does not hold the peer's socket");

    auto traced = detail::traced_thread(pid, deadline);
    if (!traced) return os_failure(traced.error());
    if (*traced) return refused(who + ": " + **traced);

    auto loader = detail::loader_variables_risk(pid);
    if (!loader) return os_failure(loader.error());
    if (*loader) return refused(who + " " + **loader);

    struct stat exe_stat {};
    if (::fstat(exe.file.get(), &exe_stat) != 0) return os_failure(last_os_error());
    auto foreign = detail::foreign_code(pid, exe_stat.st_dev, exe_stat.st_ino, deadline);
    if (!foreign) return os_failure(foreign.error());
    if (*foreign) return refused(who + " " + **foreign);
    return std::nullopt;
}

std::atomic<detail::CheckPause> installed_pause{nullptr};

}  // namespace

PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust,
                           std::chrono::steady_clock::time_point deadline) {
    auto identified = detail::identify_peer(sock);
    if (auto* failed = std::get_if<PeerCheckResult>(&identified)) return std::move(*failed);
    auto& peer = std::get<detail::PeerIdentity>(identified);
    if (auto refusal = detail::examine_peer(peer, requirement, trust, {.at = deadline}))
        return std::move(*refusal);
    return detail::hold_peer(sock, std::move(peer));
}

namespace detail {

void set_check_pause(CheckPause pause) noexcept {
    installed_pause.store(pause);
}

void pause_at(CheckStep step, pid_t peer) noexcept {
    if (CheckPause pause = installed_pause.load()) pause(step, peer);
}

std::variant<PeerIdentity, PeerCheckResult> identify_peer(const SysSock& sock) {
    auto cred = peer_credentials(sock.as_raw_fd());
    if (!cred) return PeerCheckResult(cred.error());
    auto process = pin_peer(sock.as_raw_fd(), cred->pid);
    if (!process) return PeerCheckResult(os_failure(process.error()));
    auto peer_end = peer_socket_inode(sock.as_raw_fd());
    if (!peer_end) return PeerCheckResult(os_failure(peer_end.error()));
    // The peer closed its end.
    if (!*peer_end) return PeerCheckResult(os_failure(os_error(ESRCH)));
    return PeerIdentity{std::move(*process), cred->uid, **peer_end};
}

std::optional<PeerCheckError> examine_peer(PeerIdentity& peer, const PeerRequirement& requirement,
                                           const SigningTrust& trust, const CheckDeadline& until) {
    // Marked before its executable is opened: a program exec'd later shows to the guard.
    auto program = PeerGuard::mark_program(peer.process.pid);
    pause_at(CheckStep::OpenExecutable, peer.process.pid);
    auto exe = open_peer_executable(peer.process);
    std::optional<PeerCheckError> refusal =
        exe ? check_process(peer, *exe, until) : unopenable(peer.process, exe.error());
    // Only while the pinned process lives is its id still its own: checked after every
    // read through /proc/<pid>, so none can have reached a newer process.
    if (peer.process.exited()) return os_failure(os_error(ESRCH));
    if (refusal) return refusal;
    if (auto bad_signature = verify_executable(*exe, peer.process.pid, requirement, trust, until))
        return bad_signature;
    // A peer that has gone meanwhile is not passed, whatever it ran.
    if (peer.process.exited()) return os_failure(os_error(ESRCH));
    if (until.passed()) return os_failure(os_error(ETIMEDOUT));
    // A mark that could not be taken counts once nothing has said more of the peer.
    if (!program) return os_failure(program.error());
    peer.program = *program;
    return std::nullopt;
}

PeerCheckResult hold_peer(const SysSock& sock, PeerIdentity peer) {
    auto guard =
        PeerGuard::hold(sock, peer.process.pid, peer.process.pidfd.release(), peer.program);
    if (!guard) return os_failure(guard.error());
    return std::move(*guard);
}

}  // namespace detail
}  // namespace tarn
