#pragma once

// Ends the process with a message when a step outlives its deadline: a call that hangs (a
// join, a destructor) cannot be failed any other way, and the test would otherwise only
// show as killed at its time limit, without saying what did not happen.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tarn/testing/time_scale.h"

class Watchdog {
  public:
    // `what` says what did not happen, as in "the application object was not gone". The
    // deadline grows by the build's factor, as the tests' time limits do.
    Watchdog(std::chrono::seconds limit, std::string what)
        : thread_([this, deadline = limit * tarn::test::kTimeScale, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, deadline, [this] { return finished_; })) {
                  std::fprintf(stderr, "FAILED: %s within %lld s\n", what.c_str(),
                               static_cast<long long>(deadline.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};
