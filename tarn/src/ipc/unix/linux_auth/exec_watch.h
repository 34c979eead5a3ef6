// `ExecWatch`: tells, without a system call, that a process's main thread has neither
// exec'd nor ended since the last look.
//
// A perf event of that thread, counting nothing, has the kernel write a record into a
// ring we share whenever the thread execs (a new name marked as an exec), ends, starts a
// thread or process, or is renamed. The kernel writes it before the exec returns to the
// new program, and before a thread whose exec made it the main one goes on (the old
// main thread ends first): whatever the new program writes on a socket is queued after
// the record is in the ring, so a read of that socket is followed by a look at the ring
// that sees it. Starts and renames are passed over; anything else, a record the kernel
// may have dropped for want of room (a ring nearly full) or a record it could not write
// at all, is something we cannot vouch for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "os/unique_fd.h"

namespace tarn::detail {

class ExecWatch {
  public:
    // A watch of process `pid`'s main thread; nothing where the kernel gives none (no
    // perf events, no ptrace access, its locked memory used up, the thread gone).
    static std::unique_ptr<ExecWatch> open(pid_t pid) noexcept;

    ExecWatch(const ExecWatch&) = delete;
    ExecWatch& operator=(const ExecWatch&) = delete;
    ~ExecWatch();

    // True when, since the watch was opened, the thread has done nothing but start
    // threads or processes and rename itself. Once false, it stays false.
    bool quiet() noexcept;
    // Whether what ended the quiet was an exec of the thread (else its end, or what
    // cannot be vouched for).
    bool saw_exec() const noexcept { return saw_exec_; }

  private:
    ExecWatch(UniqueFd event, void* ring, size_t ring_size) noexcept;

    UniqueFd event_;
    void* ring_;  // the control page, then the records
    size_t ring_size_;
    bool quiet_ = true;
    bool saw_exec_ = false;
};

}  // namespace tarn::detail
