// `SignalSource`: waits for deliveries of one process signal on the runtime.
//
//   SignalSource hangup(SIGHUP);
//   for (;;) { if (auto r = co_await hangup.recv(); !r) break; reload(); }
//
// One source at a time holds a signal, process-wide: the first wait of a second
// source of a held signal fails with EBUSY (and the second source is dropped without
// effect), until the holder is dropped. A signal number outside 1..NSIG-1 fails with
// EINVAL, and one whose disposition cannot change (SIGKILL, SIGSTOP) with the error
// of sigaction; both leave the signal mask as it was.
//
// The runtime reads the signal from a signalfd, which sees a signal only while it is
// blocked, so the first wait blocks it on the runtime's thread (in place of ignoring
// it). A signal sent to the whole process may go to any thread that does not block
// it; so while a source holds the signal, a process-wide handler (installed by the
// first wait, the previous disposition restored when the source goes) sends such a
// delivery on to the runtime's thread. A signal that a source waits for thus reaches
// it whichever thread the kernel picks, and never takes its default action while the
// source exists. Blocking it in every thread (best in main() before any thread starts)
// still works and saves the detour.

// Between waits, while the source lives, a delivery stays pending (deliveries of one
// signal merge into one) and the next wait finishes at once with it; a delivery that
// came before the source was made, while the signal was already blocked, counts too.
// When the holding source goes, its thread's mask is restored:
// a signal that was not blocked before is unblocked, and a delivery still pending for
// it is discarded first rather than let its disposition run. A source is used by one
// task and dropped on its runtime's thread, or on any thread once that runtime has
// stopped. A program started from that thread while the signal is blocked starts with
// it blocked too (the mask is inherited). A child made by fork() starts as a new
// process does: no source holds a signal there (the parent's sources, copied into it,
// hold nothing, and dropping them there does nothing), each held signal has the
// disposition it had before its source, and the forking thread's mask is as it was
// before that thread's sources. A source of SIGCHLD keeps the kernel reaping the
// children where it did so before (SIGCHLD ignored, or a handler with SA_NOCLDWAIT).
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <memory>
#include <optional>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

class Tarn;
class SignalSource;

// One wait on a SignalSource: finishes with the next delivery.
class SignalWait {
  public:
    Poll<Result<void>> poll(Context& cx);

  private:
    friend class SignalSource;
    explicit SignalWait(SignalSource& source) noexcept : source_(&source) {}
    SignalSource* source_;
};

class SignalSource {
  public:
    explicit SignalSource(int signal) noexcept : signal_(signal) {}
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;
    ~SignalSource();

    SignalWait recv() noexcept { return SignalWait(*this); }
    int signal() const noexcept { return signal_; }
    const TaskContext& ctx() const noexcept { return ctx_; }

  private:
    friend class SignalWait;
    TaskContext ctx_;
    int signal_;
    // While this source holds its signal: the thread whose mask blocks it for us.
    std::optional<pthread_t> blocked_on_;
    pid_t held_in_ = 0;                    // the process in which it holds the signal
    std::weak_ptr<Tarn> registered_with_;  // the runtime of the last registration
};

}  // namespace tarn
