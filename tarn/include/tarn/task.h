// Coroutine tasks. `Task<T>` is a lazy coroutine that runs on a runtime thread; inside
// it, `co_await` takes another Task or a pollable operation (waker.h). A pollable that
// is pending parks the task; the runtime polls the parked operation again on every
// wake of the task and resumes the coroutine once it has finished.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "tarn/waker.h"

namespace tarn {

template <class T = void>
class Task;

namespace detail {

// The poll of a parked operation: stores its output in the awaiter and returns true
// once finished.
using ParkedPoll = bool (*)(void* awaiter, Context& cx);

// Context of the task being polled on this thread; fatal outside a task.
Context& current_context();
// Parks the polled task on an operation; `resume` is the coroutine to continue.
void park(std::coroutine_handle<> resume, void* awaiter, ParkedPoll poll) noexcept;

template <Pollable P>
class PollAwaiter {
  public:
    explicit PollAwaiter(P& op) noexcept : op_(op) {}
    bool await_ready() {
        out_ = op_.poll(current_context());
        return out_.has_value();
    }
    void await_suspend(std::coroutine_handle<> h) noexcept { park(h, this, &repoll); }
    PollOutput<P> await_resume() { return std::move(*out_); }

  private:
    static bool repoll(void* self, Context& cx) {
        auto* a = static_cast<PollAwaiter*>(self);
        a->out_ = a->op_.poll(cx);
        return a->out_.has_value();
    }
    P& op_;
    Poll<PollOutput<P>> out_;
};

template <class T>
class TaskAwaiter;

// What every task coroutine may await: Tasks and pollable operations.
struct AwaitTransform {
    template <class U>
    TaskAwaiter<U> await_transform(Task<U>&& task) noexcept {
        return TaskAwaiter<U>(std::move(task));
    }
    template <Pollable P>
    PollAwaiter<P> await_transform(P& op) noexcept {
        return PollAwaiter<P>(op);
    }
    template <Pollable P>
    requires(!std::is_lvalue_reference_v<P>) PollAwaiter<P> await_transform(P&& op)
    noexcept {
        return PollAwaiter<P>(op);  // the temporary lives to the end of the co_await
    }
};

struct PromiseBase : AwaitTransform {
    std::coroutine_handle<> continuation;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};

template <class T>
struct TaskPromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class V>
    void return_value(V&& v) {
        value.emplace(std::forward<V>(v));
    }
    T take() { return std::move(*value); }
};

template <>
struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Task() {
        if (h_) h_.destroy();
    }

  private:
    friend promise_type;
    friend class detail::TaskAwaiter<T>;
    explicit Task(std::coroutine_handle<promise_type> h) noexcept : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

template <class T>
class TaskAwaiter {
  public:
    explicit TaskAwaiter(Task<T>&& task) noexcept : task_(std::move(task)) {}
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        task_.h_.promise().continuation = parent;
        return task_.h_;
    }
    T await_resume() { return task_.h_.promise().take(); }

  private:
    Task<T> task_;
};

// The coroutine at the root of a spawned task; the runtime owns and destroys its frame.
class RootTask {
  public:
    struct promise_type : AwaitTransform {
        RootTask get_return_object() noexcept {
            return RootTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    RootTask(RootTask&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    RootTask& operator=(RootTask&&) = delete;
    ~RootTask() {
        if (h_) h_.destroy();
    }
    std::coroutine_handle<> release() noexcept { return std::exchange(h_, {}); }

  private:
    explicit RootTask(std::coroutine_handle<> h) noexcept : h_(h) {}
    std::coroutine_handle<> h_;
};

}  // namespace detail
}  // namespace tarn
