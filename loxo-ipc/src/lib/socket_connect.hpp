// Connecting to the daemon's socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "tarn/result.h"
#include "tarn/sys_sock.h"

namespace loxo {

// Only root or our own user may stand behind the daemon's socket: anyone can
// create a socket at a fixed path under /tmp.
bool peer_trusted(uid_t peer, uid_t self) noexcept;

// How long a connect refused for a full backlog is tried again.
inline constexpr std::chrono::seconds kBacklogDeadline{2};

// True unless `path` is a symbolic link owned by neither root nor `self`.
bool link_trusted(const std::string& path, uid_t self) noexcept;

// A non-blocking, close-on-exec connection to the socket at `path`. A full backlog
// is tried again with short pauses until kBacklogDeadline, then fails with EAGAIN.
// A link at the path or a peer that is not trusted fails with EPERM.
tarn::Result<tarn::SysSock> connect_daemon(const std::string& path);

}  // namespace loxo
