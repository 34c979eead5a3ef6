// Which processes hold a local socket: found by the socket's inode among every
// process's open descriptors.
#pragma once

#include <sys/types.h>

#include <optional>

#include "tarn/result.h"

namespace tarn::detail {

// The inode of the socket at the other end of `sock_fd` (a connected local socket),
// asked of the kernel through sock_diag. Nothing when that end is closed.
Result<std::optional<ino_t>> peer_socket_inode(int sock_fd);

struct SocketHolders {
    bool held_by_process = false;         // by one of the given process's threads
    std::optional<pid_t> another_holder;  // a process other than that one
};

// Looks through every process's descriptor tables (each thread's own, where a thread
// has one) for the socket `inode`. Needs to read every process's /proc entries: a
// table that cannot be read fails the search.
// A descriptor in flight (sent with SCM_RIGHTS and not yet received) is in no table;
// a process that forks while the search runs may be missed.
Result<SocketHolders> find_socket_holders(ino_t inode, pid_t process);

}  // namespace tarn::detail
