// The wait shared by the timer and signal sources: register on the first poll, keep
// the waker current while registered, finish once the reactor has stored Ready.
#pragma once

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn::detail {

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
