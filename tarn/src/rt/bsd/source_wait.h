// The wait shared by the timer and signal sources: register on the first poll, keep
// the waker current while registered, finish once the reactor has stored Ready.
#pragma once

#include <memory>

#include "rt/task_record.h"
#include "tarn/result.h"
#include "tarn/runtime.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn::detail {

// The runtime whose task is being polled, as a source remembers where it registered.
inline std::weak_ptr<Tarn> polling_runtime() noexcept {
    Tarn* runtime = current_runtime();
    return runtime ? runtime->weak_from_this() : std::weak_ptr<Tarn>();
}

// Whether a registration made with `runtime` is gone already: a runtime that has
// stopped (or no longer exists) took every registration with it.
inline bool registration_gone(const std::weak_ptr<Tarn>& runtime) noexcept {
    std::shared_ptr<Tarn> live = runtime.lock();
    return !live || live->stopped();
}

template <class Register>
Poll<Result<void>> wait_source(TaskContext& ctx, Context& cx, Register&& register_source) {
    if (ctx.is_issued()) {
        if (!ctx.issued_waker()->will_wake(cx.waker())) ctx.set_issued(Interest::Read, cx.waker());
        return std::nullopt;
    }
    if (ctx.is_ready()) {
        ctx.set_none();
        return Result<void>{};
    }
    if (Result<void> r = register_source(); !r) return r;
    ctx.set_issued(Interest::Read, cx.waker());
    return std::nullopt;
}

}  // namespace tarn::detail
