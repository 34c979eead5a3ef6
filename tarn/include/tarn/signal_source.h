// `SignalSource`: waits for deliveries of one process signal on the runtime.
//
//   SignalSource hangup(SIGHUP);
//   for (;;) { if (auto r = co_await hangup.recv(); !r) break; reload(); }
//
// The runtime reads the signal from a signalfd, which sees a signal only while it is
// blocked, so the first wait blocks it on the runtime's thread (in place of ignoring
// it). A signal sent to the whole process goes to any thread that does not block it,
// where its disposition runs (for most signals: the process ends). Block it in every
// thread, best in main() before any thread starts (threads inherit the mask), before
// relying on it here; a signal sent to the runtime's own thread needs nothing more.
//
// Between waits, while the source lives, a delivery stays pending (deliveries of one
// signal merge into one) and the next wait finishes at once with it; a delivery that
// came before the source was made, while the signal was already blocked, counts too.
// When the last source of a signal on its thread goes, the thread's mask is restored:
// a signal that was not blocked before is unblocked, and a delivery still pending for
// it is discarded first rather than let its disposition run. A source is used by one
// task and dropped on its runtime's thread. A program started from that thread while
// the signal is blocked starts with it blocked too (the mask is inherited).
#pragma once

#include <pthread.h>

#include <optional>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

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
    // The thread whose mask this source holds the signal blocked in.
    std::optional<pthread_t> blocked_on_;
};

}  // namespace tarn
