#pragma once

#include "qt-test-support/ProcessEventsUntil.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

// Waits until the real application, started with --report-first-popover, says that its
// first popover is shown; on failure says what it printed.
inline testing::AssertionResult showsItsPopover(QProcess& application) {
    QByteArray output;
    if (processEventsUntil(
            [&] {
                output += application.readAllStandardOutput();
                return output.contains("first popover shown");
            },
            std::chrono::seconds(20)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "no popover shown: " << output.data() << application.readAllStandardError().data();
}
