// The process at the other end of a local socket and the executable it runs.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/unique_fd.h"
#include "tarn/result.h"

namespace tarn::detail {

// The process id the socket names for its peer (SO_PEERCRED).
Result<pid_t> peer_process_id(int sock_fd);

// The peer's executable, opened through /proc, with the path it was started from.
struct PeerExecutable {
    UniqueFd file;
    std::string path;
};

// Opens the executable of the peer of `sock_fd`, whose id is `pid`. The process is pinned
// by a pidfd and must still be alive once its executable is open, so the file opened is
// never that of a later process that was given the same id. A peer gone in the meantime
// fails with ESRCH.
Result<PeerExecutable> open_peer_executable(int sock_fd, pid_t pid);

}  // namespace tarn::detail
