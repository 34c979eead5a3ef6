#pragma once

// A program that a test starts ends with the test: a test killed at its time limit, or
// crashing, runs no destructor that could end it.

#include <QProcess>

#include <functional>
#include <utility>

#include <unistd.h>

#include "tarn/testing/end_with_parent.h"

// Has the kernel kill `process`, once started, when the thread that starts it ends (a test's
// main thread). `alsoInTheChild` runs in the child after that, before the program starts;
// like it, it may make only async-signal-safe calls.
inline void endWithTheTest(QProcess& process, std::function<void()> alsoInTheChild = {}) {
    process.setChildProcessModifier(
        [parent = ::getpid(), alsoInTheChild = std::move(alsoInTheChild)] {
            tarn::test::end_with_parent(parent);
            if (alsoInTheChild) alsoInTheChild();
        });
}
