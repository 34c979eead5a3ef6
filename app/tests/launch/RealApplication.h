#pragma once

#include "qt-test-support/EndWithTheTest.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

// Starts the real application without a display, in `environment`; it ends with the test.
inline void startRealApplication(QProcess& application, const QStringList& arguments,
                                 QProcessEnvironment environment) {
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    application.setProcessEnvironment(environment);
    endWithTheTest(application);
    application.start(QStringLiteral(TESSALY_PROGRAM), arguments);
}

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
