// What a child process of a test does between fork and exec so that it does not outlive
// the test: a test killed at its time limit, or crashing, runs no destructor that could
// end its children.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarn::test {

// In the child, with `parent` the forking process's id (taken before fork): the kernel
// kills the child when the thread that forked it ends. Async-signal-safe.
inline void end_with_parent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
}

}  // namespace tarn::test
