// `Tarn`: a single-threaded task runtime on a kernel event queue.
//
//   auto rt = Tarn::create();                      // Result<std::shared_ptr<Tarn>>
//   auto handle = Tarn::start(*rt, "IPC");         // own thread, 5 MiB stack
//   auto sock = handle->block_on(IpcSocket::connect("loxo_service"));
//   handle->spawn(loop(std::move(*sock)));         // runs until the task returns
//   ... inside a task: co_await Tarn::stop();       // ends the runtime
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "tarn/detail/join_channels.h"
#include "tarn/kqueue.h"
#include "tarn/result.h"
#include "tarn/task.h"
#include "tarn/waker.h"

namespace tarn {

class SysSock;
class TaskContext;
class Tarn;

namespace detail {
struct TaskSet;
}  // namespace detail

// What Tarn::spawn returns. Awaiting it (it is pollable) yields the task's output;
// dropping it leaves the task running.
template <class T>
class SpawnHandle {
  public:
    using Out = detail::Output<T>;
    explicit SpawnHandle(std::shared_ptr<detail::JoinSlot<Out>> slot) noexcept
        : slot_(std::move(slot)) {}

    Poll<Out> poll(Context& cx) {
        std::lock_guard lock(slot_->mutex);
        if (slot_->result) {
            Poll<Out> out = std::move(slot_->result);
            slot_->result.reset();
            return out;
        }
        if (!slot_->waker || !slot_->waker->will_wake(cx.waker())) slot_->waker = cx.waker();
        return std::nullopt;
    }

  private:
    std::shared_ptr<detail::JoinSlot<Out>> slot_;
};

// block_on's result: a task that returns Result<U> gives Result<U> (its own error or
// the runtime's), any other task T gives Result<T>.
template <class T>
using BlockOnResult = std::conditional_t<is_result<T>::value, T, Result<T>>;

// Pollable that posts the stop event to the runtime of the polling thread.
struct StopOp {
    Poll<Unit> poll(Context& cx);
};

class TarnHandle;

class Tarn : public std::enable_shared_from_this<Tarn> {
    struct PassKey {};

  public:
    // Stack size of the runtime thread made by start().
    static constexpr size_t kThreadStackSize = 0x500000;

    static Result<std::shared_ptr<Tarn>> create();
    // Starts the runtime's own thread, named `name` (cut to 15 bytes). A second start
    // (or run) of one runtime ends the process.
    static Result<TarnHandle> start(std::shared_ptr<Tarn> runtime, std::string_view name);
    // Runs the reactor on the calling thread until it ends.
    static Result<void> run(std::shared_ptr<Tarn> runtime);

    // Hands the task to the runtime; any thread. The task is first polled on the
    // runtime thread. Fails when the event cannot be posted (or the runtime ended).
    template <class T>
    Result<SpawnHandle<T>> spawn(Task<T> task) {
        auto slot = std::make_shared<detail::JoinSlot<detail::Output<T>>>();
        if (auto r = spawn_root(detail::spawn_wrapper(std::move(task), slot)); !r)
            return Unexpected(r.error());
        return SpawnHandle<T>(std::move(slot));
    }

    // Runs the task on the runtime and blocks the calling thread (never the runtime
    // thread) until it finishes. Fails with Errc::cancelled when a stop destroys it.
    template <class T>
    BlockOnResult<T> block_on(Task<T> task) {
        using Out = detail::Output<T>;
        if (on_runtime_thread()) detail::fatal("block_on called on its own runtime thread");
        auto ch = std::make_shared<detail::Oneshot<Out>>();
        auto root = detail::block_on_wrapper(std::move(task), detail::OneshotSender<Out>(ch));
        if (auto r = spawn_root(std::move(root)); !r) return Unexpected(r.error());
        std::optional<Out> out = ch->wait();
        if (!out) return Unexpected(Errc::cancelled);
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*out);
        }
    }

    // Awaited inside a task: stops the runtime that polls it. The awaiting task runs on
    // until it returns or is pending; then every unfinished task is destroyed.
    static StopOp stop() noexcept { return {}; }

    // One-shot read / write interest of the task being polled in `sock`, reported
    // through `ctx`. Only from a task polled by a runtime.
    static Result<void> register_read(SysSock& sock, TaskContext& ctx);
    static Result<void> register_write(SysSock& sock, TaskContext& ctx);

    // One-shot timer of the task being polled, identified by the address of `ctx` and
    // reported through it (so `ctx` must stay in place meanwhile). A duration of 2^63
    // microseconds or more ends the process with "Timer value too large".
    static Result<void> register_timer(Duration duration, TaskContext& ctx);
    static Result<void> unregister_timer(TaskContext& ctx);
    // One-shot wait of the task being polled for `signal`, reported through `ctx`. The
    // signal is blocked on the calling thread first: only a blocked signal can be
    // waited for (see SignalSource for what that means for the process).
    static Result<void> register_signal(int signal, TaskContext& ctx);
    static Result<void> unregister_signal(int signal);
    // Serves the main queue (main_queue.h) from the current runtime: its callables run
    // on this runtime's thread. The registration lasts as long as the runtime.
    static Result<void> register_main_queue();

    Kqueue& kqueue() noexcept { return kqueue_; }
    bool on_runtime_thread() const noexcept;
    // True once the reactor has ended: nothing registered with it fires any more, and
    // after a stop nothing is registered with it.
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

    Tarn(PassKey, Kqueue kqueue);
    ~Tarn();
    Tarn(const Tarn&) = delete;
    Tarn& operator=(const Tarn&) = delete;

  private:
    friend struct detail::TaskSet;
    Result<void> spawn_root(detail::RootTask root);
    Result<void> process_events();
    void claim_start();
    static void* thread_main(void* arg);

    Kqueue kqueue_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
    std::unique_ptr<detail::TaskSet> tasks_;
};

// A started runtime: a shared reference to it plus its thread. Dropping the handle
// detaches the thread; it never stops the runtime.
class TarnHandle {
  public:
    TarnHandle(std::shared_ptr<Tarn> runtime, pthread_t thread) noexcept
        : runtime_(std::move(runtime)), thread_(thread) {}
    TarnHandle(TarnHandle&& other) noexcept
        : runtime_(std::move(other.runtime_)), thread_(std::exchange(other.thread_, {})) {}
    TarnHandle& operator=(TarnHandle&& other) noexcept;
    ~TarnHandle();

    Tarn& operator*() const noexcept { return *runtime_; }
    Tarn* operator->() const noexcept { return runtime_.get(); }
    const std::shared_ptr<Tarn>& runtime() const noexcept { return runtime_; }

    // Waits for the runtime thread to end; its reactor's result.
    Result<void> join() &&;

  private:
    std::shared_ptr<Tarn> runtime_;
    std::optional<pthread_t> thread_;
};

}  // namespace tarn
