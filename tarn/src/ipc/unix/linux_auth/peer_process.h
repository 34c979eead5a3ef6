// The process at the other end of a local socket and the executable it runs.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

#include "os/unique_fd.h"
#include "tarn/result.h"

namespace tarn::detail {

// Who the socket names as its peer: the process that connected and its user
// (SO_PEERCRED).
Result<ucred> peer_credentials(int sock_fd);
// The process id the socket names for its peer.
Result<pid_t> peer_process_id(int sock_fd);

// A process held by a pidfd, so that its id names it and no other for as long as it
// lives.
struct PinnedProcess {
    pid_t pid = 0;
    UniqueFd pidfd;

    // True once the process has exited: anything read through /proc/<pid> since the
    // pin may then belong to a later process given the same id.
    bool exited() const;
};

// Pins the peer of `sock_fd`, whose id is `pid`. Where the socket hands out a pidfd of
// its own (SO_PEERPIDFD, Linux 6.5), the pinned process is the one that connected.
// Older kernels pin by id, and that id may by then belong to a later process: the
// caller must prove that the pinned process holds the peer's end of the socket. A
// peer gone in the meantime fails with ESRCH.
Result<PinnedProcess> pin_peer(int sock_fd, pid_t pid);

// The peer's executable, opened through /proc, with the path it was started from.
struct PeerExecutable {
    UniqueFd file;
    std::string path;
};

// Whether the main thread of `pid` has exited while other threads run on.
bool leader_exited(pid_t pid);

// Opens the executable of `process`. Check process.exited() after the last read
// through /proc that must concern the pinned process.
Result<PeerExecutable> open_peer_executable(const PinnedProcess& process);

}  // namespace tarn::detail
