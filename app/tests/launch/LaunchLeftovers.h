#pragma once

// What the launch sequence leaves in this process for as long as it runs, which a case that
// launches puts back at its end, so that the next case starts as the first one did.

#include "AppDelegate.h"
#include "Common/Logging/Log.h"
#include "Platform/DesktopBus.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QDBusConnection>
#include <QString>

#include <gtest/gtest.h>

// The log sinks that the launch installs stay until replaced, and a sink replaced drops the
// lines it has not written yet. At its end the case writes them out and leaves no sink, as
// every case of these programs starts.
class LogSinksRemovedAtEnd {
  public:
    LogSinksRemovedAtEnd() = default;
    ~LogSinksRemovedAtEnd() {
        Log::flushAll();
        Log::setLoggers({});
    }
    LogSinksRemovedAtEnd(const LogSinksRemovedAtEnd&) = delete;
    LogSinksRemovedAtEnd& operator=(const LogSinksRemovedAtEnd&) = delete;
};

// The application's identifier, once claimed on the session bus, stays claimed by this
// process. At its end the case gives it back, with the object that answers a second start,
// so that a later case, or the real application that one starts on the same bus, finds it
// free.
class BusNameGivenBackAtEnd {
  public:
    BusNameGivenBackAtEnd() = default;
    ~BusNameGivenBackAtEnd() {
        // The claim is made off the main thread: everything queued on the bus comes first.
        bool claimsDone = false;
        DesktopBus::barrier([&] { claimsDone = true; });
        EXPECT_TRUE(processEventsUntil([&] { return claimsDone; }))
            << "the claim of the bus name never ended";
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        bus.unregisterObject(QStringLiteral("/"));
        bus.unregisterService(AppDelegate::bundleIdentifier());
    }
    BusNameGivenBackAtEnd(const BusNameGivenBackAtEnd&) = delete;
    BusNameGivenBackAtEnd& operator=(const BusNameGivenBackAtEnd&) = delete;
};
