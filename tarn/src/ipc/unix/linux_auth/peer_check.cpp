// The peer check: who connected, what it runs, and whether that code is signed as
// required.
#include "tarn/peer_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>
#include <sstream>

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

// What must hold of the pinned process before its executable is worth verifying: it
// alone holds the peer's end of the socket, nothing traces it, and the code mapped
// into it is its executable's or root's. Read through /proc/<pid> while pinned.
std::optional<PeerCheckError> check_process(const SysSock& sock,
                                            const detail::PinnedProcess& process,
                                            const detail::PeerExecutable& exe) {
    const std::string who = "process " + std::to_string(process.pid);
    auto peer_end = detail::peer_socket_inode(sock.as_raw_fd());
    if (!peer_end) return os_failure(peer_end.error());
    if (!*peer_end) return os_failure(os_error(ESRCH));  // the peer closed its end
    auto holders = detail::find_socket_holders(**peer_end, process.pid);
    if (!holders) return os_failure(holders.error());
    if (holders->another_holder)
        return refused("process " + std::to_string(*holders->another_holder) +
                       " holds the socket of " + who + " too");
    if (!holders->held_by_process) return refused(who + " does not hold the peer's socket");

    auto tracer = detail::tracer_of(process.pid);
    if (!tracer) return os_failure(tracer.error());
    if (*tracer != 0) return refused(who + " is traced by process " + std::to_string(*tracer));

    struct stat exe_stat {};
    if (::fstat(exe.file.get(), &exe_stat) != 0) return os_failure(last_os_error());
    auto foreign = detail::foreign_code(process.pid, exe_stat.st_dev, exe_stat.st_ino);
    if (!foreign) return os_failure(foreign.error());
    if (*foreign)
        return refused(who + " runs code from a file other than its signed " +
                       "executable or root's: " + **foreign);
    return std::nullopt;
}

}  // namespace

PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust) {
    auto pid = detail::peer_process_id(sock.as_raw_fd());
    if (!pid) return pid.error();
    auto process = detail::pin_peer(sock.as_raw_fd(), *pid);
    if (!process) return os_failure(process.error());

    auto exe = detail::open_peer_executable(*process);
    std::optional<PeerCheckError> refusal =
        exe ? check_process(sock, *process, *exe) : os_failure(exe.error());
    // Only while the pinned process lives is its id still its own: checked after every
    // read through /proc/<pid>, so none can have reached a newer process.
    if (process->exited()) return os_failure(os_error(ESRCH));
    if (refusal) return *refusal;
    if (auto bad_signature = detail::verify_executable(*exe, requirement, trust))
        return *bad_signature;
    return {};
}

}  // namespace tarn
