// Holds another thread of this process still, wherever it is, until resumed: a
// signal whose handler waits on a pipe. Lets a test line up events that the held
// thread then finds all at once, in the order they happened.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace loxo::test {

// The thread sanitizer holds a signal back while its thread waits for a lock, so a
// thread cannot be held there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kCanHoldAThreadWaitingForALock = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kCanHoldAThreadWaitingForALock = false;
#else
inline constexpr bool kCanHoldAThreadWaitingForALock = true;
#endif
#else
inline constexpr bool kCanHoldAThreadWaitingForALock = true;
#endif

class ThreadPause {
  public:
    ThreadPause();
    // Resumes a thread still held and restores the signal's previous handler.
    ~ThreadPause();
    ThreadPause(const ThreadPause&) = delete;
    ThreadPause& operator=(const ThreadPause&) = delete;

    // Holds thread `tid`; true once its handler runs (within a few seconds).
    bool hold(pid_t tid);
    void resume();

  private:
    struct sigaction previous_ {};
    bool held_ = false;
};

// The system call that thread `tid` of this process waits in, or -1 when it runs.
long waiting_in(pid_t tid);

}  // namespace loxo::test
