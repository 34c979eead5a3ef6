// Whether a process holds a local socket: found by the socket's inode among the
// process's own descriptor tables.
#pragma once

#include <sys/types.h>

#include <optional>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "tarn/result.h"

namespace tarn::detail {

// The inode of the socket at the other end of `sock_fd` (a connected local socket),
// asked of the kernel through sock_diag. Nothing when that end is closed.
Result<std::optional<ino_t>> peer_socket_inode(int sock_fd);

// Whether one of the threads of process `pid` holds the socket `inode` in its table
// (threads share their process's table unless they were made with one of their own).
// Only this one process is looked at, so the cost is the peer's own. A table that
// cannot be read fails with its error; ETIMEDOUT once `deadline` has passed.
Result<bool> process_holds_socket(pid_t pid, ino_t inode, const CheckDeadline& deadline);

}  // namespace tarn::detail
