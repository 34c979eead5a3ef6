// The peer check: who connected, what it runs, and whether that code is signed as
// required.
#include "tarn/peer_check.h"

#include <ostream>
#include <sstream>

#include "ipc/unix/linux_auth/code_signature.h"
#include "ipc/unix/linux_auth/peer_process.h"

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

PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust) {
    auto pid = detail::peer_process_id(sock.as_raw_fd());
    if (!pid) return pid.error();
    auto exe = detail::open_peer_executable(sock.as_raw_fd(), *pid);
    if (!exe) return PeerCheckError(PeerCheckError::OsError{exe.error().value()});
    if (auto refusal = detail::verify_executable(*exe, requirement, trust)) return *refusal;
    return {};
}

}  // namespace tarn
