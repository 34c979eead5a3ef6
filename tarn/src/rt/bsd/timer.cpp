/*
 * Waits on a Timer through the shared source wait: the first poll records the polling runtime and
 * registers the duration. Destroying a timer still registered removes it, unless that runtime is
 * gone.
 */
#include "tarn/timer.h"

#include <string>

#include "rt/bsd/source_wait.h"
#include "tarn/runtime.h"

namespace tarn {

Poll<Result<void>> TimerWait::poll(Context& cx) {
    Timer& t = *timer_;
    return detail::wait_source(t.ctx_, cx, [&] {
        t.registered_with_ = detail::polling_runtime();
        return Tarn::register_timer(t.duration_, t.ctx_);
    });
}

Timer::~Timer() {
    if (!ctx_.is_issued() || detail::registration_gone(registered_with_)) return;
    if (auto r = Tarn::unregister_timer(ctx_); !r)
        detail::fatal("removing a timer failed: " + r.error().message());
}

}  // namespace tarn
