// One attempt of a socket call under the readiness protocol shared by every
// suspending socket operation: wait while interest is registered, hand back an error
// carried by the event, else make the call and register interest when it would block.
#pragma once

#include <cerrno>
#include <system_error>
#include <type_traits>

#include "tarn/result.h"
#include "tarn/runtime.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn::detail {

inline bool would_block(const std::error_code& err) noexcept {
    return err.category() == std::system_category() &&
           (err.value() == EAGAIN || err.value() == EWOULDBLOCK);
}

// Whether a successful call brought something: a byte count of zero is end of stream.
template <class T>
bool delivered(const T& value) noexcept {
    if constexpr (std::is_integral_v<T>)
        return value != 0;
    else
        return true;
}

// `call` makes the system call once and returns Result<T>. The operation looks only
// at a record of its own direction: one left Issued or Ready by an abandoned operation
// of the other direction neither holds it back nor is consumed by it. Every finished
// attempt leaves the record None unless it holds the other direction's live wait.
template <class T, class Call>
Poll<Result<T>> attempt_io(SysSock& sock, Context& cx, Interest interest, Call&& call) {
    TaskContext& ctx = sock.ctx();
    if (ctx.is_issued_for(interest)) {
        if (!ctx.issued_waker()->will_wake(cx.waker())) ctx.set_issued(interest, cx.waker());
        return std::nullopt;
    }
    if (ctx.is_ready_for(interest)) {
        if (auto err = ctx.ready_error(); err && *err != 0) {
            // A peer that closes with our data unread resets the connection, yet what
            // it sent before stays readable until drained: a read takes that first and
            // keeps the error for the attempt that finds nothing more.
            if (interest == Interest::Read) {
                Result<T> r = call();
                if (r && delivered(*r)) return r;
            }
            ctx.set_none();
            return Result<T>(Unexpected(os_error(static_cast<int>(*err))));
        }
    }
    Result<T> r = call();
    if (r || !would_block(r.error())) {
        if (!ctx.is_issued()) ctx.set_none();
        return r;
    }
    Result<void> reg = interest == Interest::Write ? Tarn::register_write(sock, ctx)
                                                   : Tarn::register_read(sock, ctx);
    if (!reg) {
        if (!ctx.is_issued()) ctx.set_none();
        return Result<T>(Unexpected(reg.error()));
    }
    ctx.set_issued(interest, cx.waker());
    return std::nullopt;
}

}  // namespace tarn::detail
