// Detached code signatures: a CMS signedData over an executable's bytes, in a file
// beside it, whose signer chains to a trust anchor and satisfies a requirement.
#pragma once

#include <optional>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "ipc/unix/linux_auth/peer_process.h"
#include "tarn/peer_check.h"

namespace tarn::detail {

// Nothing when the executable of process `peer` has a valid signature that satisfies
// `requirement`, else why not; OsError(ETIMEDOUT) when hashing the executable outlasts
// `deadline`.
std::optional<PeerCheckError> verify_executable(const PeerExecutable& exe, pid_t peer,
                                                const PeerRequirement& requirement,
                                                const SigningTrust& trust,
                                                const CheckDeadline& deadline);

}  // namespace tarn::detail
