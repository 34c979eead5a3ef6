#include "tarn/runtime.h"

#include <csignal>
#include <string>
#include <type_traits>

#include "rt/main_queue_drain.h"
#include "rt/task_record.h"
#include "rt/task_set.h"
#include "tarn/sys_sock.h"

namespace tarn {

using detail::TaskRecord;

namespace {

struct ThreadStart {
    std::shared_ptr<Tarn> runtime;
    std::string name;
};

void release_key(uint64_t key) {
    detail::release(TaskRecord::from_id(key));
}

// Reactor step for a readiness event: store Ready, hand over the waker that was kept
// in the record, poll the task, then drop the reference the registration held. The
// task is polled even when the record now waits for the other direction: the event
// may still be what an operation of this direction in the same task waits for.
void on_ready(uint64_t record, uint64_t key, Interest interest, std::optional<uint32_t> err) {
    if (record == 0) detail::fatal("readiness event without a readiness record");
    auto* ctx = reinterpret_cast<TaskContext*>(static_cast<uintptr_t>(record));
    TaskRecord* task = TaskRecord::from_id(key);
    if (std::optional<Waker> kept = ctx->set_ready(interest, err)) {
        // This task is polled below (a finished one needs nothing); another is woken.
        const RawWaker& raw = kept->raw();
        if (raw.data != task || raw.vtable != &detail::kTaskWakerVTable) kept->wake_by_ref();
    }
    detail::poll_task(task);
    detail::release(task);
}

Tarn& current_runtime(const char* what) {
    Tarn* runtime = detail::current_runtime();
    if (!runtime) detail::fatal(std::string(what) + " outside a runtime thread");
    return *runtime;
}

// Registers for the task being polled; the registration holds a reference to the task
// until its event is taken or it goes away.
template <class Add>
Result<void> register_for_task(const char* what, Add&& add) {
    Tarn& runtime = current_runtime(what);
    TaskRecord* task = detail::current_task();
    if (!task) detail::fatal(std::string(what) + " outside a runtime task");
    detail::acquire(task);
    Result<void> r = add(runtime, task->id());
    if (!r) detail::release(task);
    return r;
}

uint64_t address_of(const TaskContext& ctx) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ctx));
}

Result<void> register_interest(SysSock& sock, TaskContext& ctx, bool write,
                               std::shared_ptr<Tarn>& registered) {
    return register_for_task("socket interest registered", [&](Tarn& runtime, uint64_t task) {
        if (registered.get() != &runtime) {
            if (registered) registered->kqueue().forget(sock.as_raw_fd());
            registered = runtime.shared_from_this();
        }
        return write ? runtime.kqueue().write_event(sock.as_raw_fd(), task, address_of(ctx))
                     : runtime.kqueue().read_event(sock.as_raw_fd(), task, address_of(ctx));
    });
}

}  // namespace

Tarn::Tarn(PassKey, Kqueue kqueue)
    : kqueue_(std::move(kqueue)), tasks_(std::make_unique<detail::TaskSet>()) {}

Tarn::~Tarn() = default;

Result<std::shared_ptr<Tarn>> Tarn::create() {
    auto kq = Kqueue::create(&release_key);
    if (!kq) return Unexpected(kq.error());
    return std::make_shared<Tarn>(PassKey{}, std::move(kq).value());
}

void Tarn::claim_start() {
    if (running_.exchange(true)) detail::fatal("Cannot call `start` on a running Tarn instance");
}

Result<TarnHandle> Tarn::start(std::shared_ptr<Tarn> runtime, std::string_view name) {
    runtime->claim_start();
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr)) return Unexpected(os_error(rc));
    int rc = pthread_attr_setstacksize(&attr, kThreadStackSize);
    pthread_t thread{};
    auto* start = new ThreadStart{runtime, std::string(name)};
    if (rc == 0) rc = pthread_create(&thread, &attr, &Tarn::thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return Unexpected(os_error(rc));
    }
    return TarnHandle(std::move(runtime), thread);
}

void* Tarn::thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    // Thread names are at most 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    detail::set_current_runtime(start->runtime.get());
    Result<void> r = start->runtime->process_events();
    detail::set_current_runtime(nullptr);
    start.reset();
    return reinterpret_cast<void*>(static_cast<intptr_t>(r ? 0 : r.error().value()));
}

Result<void> Tarn::run(std::shared_ptr<Tarn> runtime) {
    runtime->claim_start();
    Tarn* previous = detail::current_runtime();
    detail::set_current_runtime(runtime.get());
    Result<void> r = runtime->process_events();
    detail::set_current_runtime(previous);
    return r;
}

bool Tarn::on_runtime_thread() const noexcept {
    return detail::current_runtime() == this;
}

Result<void> Tarn::spawn_root(detail::RootTask root) {
    auto* task = new TaskRecord;
    task->runtime = shared_from_this();
    task->set = tasks_.get();
    task->root = task->resume = root.release();
    task->waker.emplace(RawWaker{task, &detail::kTaskWakerVTable});  // counted by refs = 1
    task->queued.store(true, std::memory_order_relaxed);
    detail::acquire(task);  // held by the posted event
    // From here a stop may take the task; the reference above keeps it for this call.
    tasks_->insert(task);
    auto posted = kqueue_.push(task->id());
    if (posted) return {};
    // A stop that ran between the insert and the failed post has taken the task and
    // destroys it on the runtime thread; otherwise it is still ours to free, unpolled.
    if (tasks_->erase(task)) task->waker.reset();  // drops the task's own reference
    detail::release(task);                         // and the event's
    return Unexpected(posted.error());
}

Result<void> Tarn::process_events() {
    for (;;) {
        Result<KqueueEvent> ev = kqueue_.wait();
        if (!ev) {
            stopped_.store(true, std::memory_order_release);
            return Unexpected(ev.error());
        }
        if (auto* user = std::get_if<UserEvent>(&*ev)) {
            if (user->key == Kqueue::kStopId) break;
            TaskRecord* task = TaskRecord::from_id(user->key);
            task->queued.exchange(false, std::memory_order_acq_rel);
            detail::poll_task(task);
            detail::release(task);
        } else if (auto* read = std::get_if<ReadEvent>(&*ev)) {
            on_ready(read->ext, read->key, Interest::Read, read->err);
        } else if (auto* write = std::get_if<WriteEvent>(&*ev)) {
            on_ready(write->ext, write->key, Interest::Write, write->err);
        } else if (auto* timer = std::get_if<TimerEvent>(&*ev)) {
            on_ready(timer->id, timer->key, Interest::Read, std::nullopt);
        } else if (auto* signal = std::get_if<SignalEvent>(&*ev)) {
            on_ready(signal->ext, signal->key, Interest::Read, std::nullopt);
        } else {
            detail::run_main_queue();
        }
    }
    // Stop: nothing queued behind the stop event runs; every unfinished task is
    // destroyed once, and each reference the queue held is given back.
    std::vector<uint64_t> behind = kqueue_.close_user_queue();
    std::vector<TaskRecord*> tasks = tasks_->take_all();
    for (TaskRecord* task : tasks) detail::destroy_task(task);
    for (uint64_t id : behind) {
        if (id != Kqueue::kStopId) detail::release(TaskRecord::from_id(id));
    }
    kqueue_.forget_all();
    stopped_.store(true, std::memory_order_release);
    for (TaskRecord* task : tasks) detail::release(task);
    return {};
}

Poll<Unit> StopOp::poll(Context&) {
    Tarn* runtime = detail::current_runtime();
    if (!runtime) detail::fatal("Tarn::stop awaited outside a runtime thread");
    if (auto r = runtime->kqueue().push(Kqueue::kStopId); !r)
        detail::fatal("failed to post the stop event: " + r.error().message());
    return Unit{};
}

Result<void> Tarn::register_read(SysSock& sock, TaskContext& ctx) {
    return register_interest(sock, ctx, false, sock.registered_);
}

Result<void> Tarn::register_write(SysSock& sock, TaskContext& ctx) {
    return register_interest(sock, ctx, true, sock.registered_);
}

Result<void> Tarn::register_timer(Duration duration, TaskContext& ctx) {
    return register_for_task("timer registered", [&](Tarn& runtime, uint64_t task) {
        return runtime.kqueue().add(TimerEvent{address_of(ctx), task, duration});
    });
}

Result<void> Tarn::unregister_timer(TaskContext& ctx) {
    return current_runtime("timer unregistered")
        .kqueue()
        .remove(TimerEvent{address_of(ctx), 0, {}});
}

Result<void> Tarn::register_signal(int signal, TaskContext& ctx) {
    if (signal <= 0 || signal >= NSIG) return Unexpected(os_error(EINVAL));
    return register_for_task("signal registered", [&](Tarn& runtime, uint64_t task) {
        // A signalfd sees only a signal that is blocked; blocked, it waits in the
        // pending set instead of running its disposition.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        return runtime.kqueue().add(
            SignalEvent{static_cast<uint32_t>(signal), task, address_of(ctx)});
    });
}

Result<void> Tarn::unregister_signal(int signal) {
    return current_runtime("signal unregistered")
        .kqueue()
        .remove(SignalEvent{static_cast<uint32_t>(signal), 0, 0});
}

Result<void> Tarn::register_main_queue() {
    Tarn& runtime = current_runtime("main queue registered");
    Result<int> fd = detail::main_queue_fd();
    if (!fd) return Unexpected(fd.error());
    return runtime.kqueue().main_queue_event(*fd);
}

TarnHandle& TarnHandle::operator=(TarnHandle&& other) noexcept {
    if (this != &other) {
        if (thread_) pthread_detach(*thread_);
        runtime_ = std::move(other.runtime_);
        thread_ = std::exchange(other.thread_, {});
    }
    return *this;
}

TarnHandle::~TarnHandle() {
    if (thread_) pthread_detach(*thread_);
}

Result<void> TarnHandle::join() && {
    if (!thread_) detail::fatal("TarnHandle::join without a thread");
    void* ret = nullptr;
    pthread_t thread = *std::exchange(thread_, {});
    if (int rc = pthread_join(thread, &ret)) return Unexpected(os_error(rc));
    int err = static_cast<int>(reinterpret_cast<intptr_t>(ret));
    if (err != 0) return Unexpected(os_error(err));
    return {};
}

}  // namespace tarn
