// Connecting to the daemon's socket.
#pragma once

#include <sys/types.h>
#include <string>

#include "tarn/result.h"
#include "tarn/sys_sock.h"

namespace loxo {

// Only root or our own user may stand behind the daemon's socket: anyone can
// create a socket at a fixed path under /tmp.
bool peer_trusted(uid_t peer, uid_t self) noexcept;

// A non-blocking, close-on-exec connection to the socket at `path`. Never waits: a
// listener with a full backlog is a failure. A peer that is not trusted fails with
// EPERM.
tarn::Result<tarn::SysSock> connect_daemon(const std::string& path);

}  // namespace loxo
