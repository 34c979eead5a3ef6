#pragma once

// A program that a test starts ends with the test: a test killed at its time limit, or
// crashing, runs no destructor that could end it.

#include <QProcess>

#include <functional>
#include <utility>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// Has the kernel kill `process`, once started, when the thread that starts it ends (a test's
// main thread). `alsoInTheChild` runs in the child after that, before the program starts;
// like it, it may make only async-signal-safe calls.
inline void endWithTheTest(QProcess& process, std::function<void()> alsoInTheChild = {}) {
    process.setChildProcessModifier(
        [parent = ::getpid(), alsoInTheChild = std::move(alsoInTheChild)] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The test may have ended before the line above took effect.
            if (::getppid() != parent) ::_exit(127);
            if (alsoInTheChild) alsoInTheChild();
        });
}
