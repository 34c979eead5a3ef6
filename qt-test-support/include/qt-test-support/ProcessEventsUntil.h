#pragma once

// The one way a test waits for something asynchronous: it serves the calling thread's
// events until a condition holds, and gives up at a deadline of its own.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

#include "tarn/testing/time_scale.h"

// Serves the calling thread's events until `condition` holds, for at most `timeout` (times
// the build's factor).
// On failure the result says that the condition did not come true and how long it was
// given; EXPECT_TRUE and ASSERT_TRUE print it beside the condition's own text.
template <class Condition>
testing::AssertionResult processEventsUntil(
    Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto limit = timeout * tarn::test::kTimeScale;
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return testing::AssertionFailure()
                   << "did not come true within " << limit.count() << " ms";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Events may come from other threads; a short sleep keeps the loop from spinning.
        QThread::msleep(1);
    }
    return testing::AssertionSuccess();
}
