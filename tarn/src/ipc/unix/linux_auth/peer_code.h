// The code a process runs besides its executable: the memory mapped executable into
// it, a tracer that could change it, and the user namespace it runs in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "tarn/result.h"

namespace tarn::detail {

// The whole text of a file under /proc. These files are small, but only what one read
// returns is consistent.
Result<std::string> read_proc_file(const std::string& path);

// Why a thread of `pid` is traced ("thread <tid> is traced by process <tracer>"), or
// nothing when none is. Every thread is read: a tracer may hold any one of them.
Result<std::optional<std::string>> traced_thread(pid_t pid, const CheckDeadline& deadline);

// Whether `pid` runs in the user namespace of this process. In a namespace of its own
// a process holds every capability over itself and may, for one, point its
// /proc/<pid>/exe at any file.
Result<bool> in_own_user_namespace(pid_t pid);

// Checks the memory mapped executable into `pid`: each mapping must be of the
// executable itself (`exe_dev`, `exe_ino`) or of a file only root can change: owned
// by root, writable by neither group nor others, and either in folders owned by root
// that others cannot write, up to the process's root, or removed from every folder
// (as a package upgrade leaves the libraries of running programs), which no one can
// change any more. Executable memory without a file is refused, but for the kernel's
// own ([vdso], [vsyscall]). Mappings that change while they are read are read again,
// a few times at most. Nothing when all pass, else what the process does wrong
// ("runs code from ..."). Needs the right to follow /proc/<pid>/map_files
// (CAP_CHECKPOINT_RESTORE or CAP_SYS_ADMIN).
Result<std::optional<std::string>> foreign_code(pid_t pid, dev_t exe_dev, ino_t exe_ino,
                                                const CheckDeadline& deadline);

// Checks the loader's variables in the environment `pid` started with (LD_LIBRARY_PATH,
// LD_PRELOAD, LD_AUDIT, LD_ORIGIN_PATH, GCONV_PATH): the loader may open libraries
// from them long after the start (glibc opens libgcc_s at the first thread exit), so
// every place they name must be one only root can change: the file or folder and every
// folder above it owned by root and writable by neither group nor others, in the
// process's own view of the file system. A place not yet made is judged by the folder
// it would be made in. Nothing when all pass, else what the process does wrong.
Result<std::optional<std::string>> loader_variables_risk(pid_t pid);

}  // namespace tarn::detail
