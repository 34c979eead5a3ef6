// The code a process runs besides its executable: the files mapped executable into it,
// and a tracer that could change it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tarn/result.h"

namespace tarn::detail {

// The process tracing `pid` (TracerPid in its status), 0 when none.
Result<pid_t> tracer_of(pid_t pid);

// Checks every file mapped executable into `pid`: each must be the executable itself
// (`exe_dev`, `exe_ino`) or a file only root can change: owned by root, writable by
// neither group nor others, in folders owned by root that others cannot write, up to
// the process's root. Nothing when all pass, else the first offender and why.
// Memory mapped executable without a file (generated code) is not looked at. Needs
// the right to follow /proc/<pid>/map_files (CAP_SYS_ADMIN).
Result<std::optional<std::string>> foreign_code(pid_t pid, dev_t exe_dev, ino_t exe_ino);

}  // namespace tarn::detail
