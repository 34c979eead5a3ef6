#include "tarn/signal_source.h"

#include <csignal>
#include <ctime>
#include <string>

#include "rt/bsd/source_wait.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

// Per thread and signal: how many sources hold it blocked, and whether it was blocked
// before the first of them.
struct BlockHold {
    int holders = 0;
    bool was_blocked = false;
};
thread_local BlockHold t_holds[NSIG];

sigset_t only(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

void hold_block(int signal) {
    BlockHold& hold = t_holds[signal];
    if (hold.holders++ > 0) return;
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    hold.was_blocked = sigismember(&current, signal) == 1;
}

void release_block(int signal) {
    BlockHold& hold = t_holds[signal];
    if (--hold.holders > 0 || hold.was_blocked) return;
    const sigset_t set = only(signal);
    const timespec now{};
    while (::sigtimedwait(&set, nullptr, &now) == signal) {
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

Poll<Result<void>> SignalWait::poll(Context& cx) {
    SignalSource& s = *source_;
    return detail::wait_source(s.ctx_, cx, [&]() -> Result<void> {
        if (s.signal_ <= 0 || s.signal_ >= NSIG) return os_error(EINVAL);  // no mask to hold
        if (!s.blocked_on_) {
            hold_block(s.signal_);
            s.blocked_on_ = pthread_self();
        }
        return Tarn::register_signal(s.signal_, s.ctx_);
    });
}

SignalSource::~SignalSource() {
    if (ctx_.is_issued()) {
        if (auto r = Tarn::unregister_signal(signal_); !r)
            detail::fatal("removing a signal registration failed: " + r.error().message());
    }
    if (blocked_on_ && pthread_equal(*blocked_on_, pthread_self())) release_block(signal_);
}

}  // namespace tarn
