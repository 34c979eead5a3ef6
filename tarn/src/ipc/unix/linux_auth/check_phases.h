// The peer check in three phases, so that only the middle one, which reads the peer's
// files and may take long, runs off the runtime's thread: the socket is asked who its
// peer is, that process and its code are examined, and the connection is held to it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <variant>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "ipc/unix/linux_auth/peer_process.h"
#include "tarn/peer_check.h"

namespace tarn::detail {

// What the socket says of its peer: the pinned process, the user that connected and
// the inode of the peer's end of the socket; once examined, the program it runs.
struct PeerIdentity {
    PinnedProcess process;
    uid_t uid = 0;
    ino_t peer_end = 0;
    std::optional<ProgramMark> program;
};

// Asks the socket; a few system calls that never wait. The failure is the check's
// outcome.
std::variant<PeerIdentity, PeerCheckResult> identify_peer(const SysSock& sock);

// Examines the identified process and the code it runs, and marks that program in
// `peer`; nothing when it passes. Needs no socket: only the process's /proc entries
// and files are read.
std::optional<PeerCheckError> examine_peer(PeerIdentity& peer, const PeerRequirement& requirement,
                                           const SigningTrust& trust,
                                           const CheckDeadline& deadline);

// Holds the connection to the examined process.
PeerCheckResult hold_peer(const SysSock& sock, PeerIdentity peer);

// The steps where a check may be held for a while by a test (a file system that does
// not answer, say).
enum class CheckStep {
    OpenExecutable,  // before the peer's executable is opened
    HashExecutable,  // before each read of the executable while it is hashed
};
using CheckPause = void (*)(CheckStep step, pid_t peer);
// Installs `pause` (nothing: none), called at each step of every check.
void set_check_pause(CheckPause pause) noexcept;
void pause_at(CheckStep step, pid_t peer) noexcept;

}  // namespace tarn::detail
