/*
 * Implements the reference-counted life of a spawned task. The waker vtable's clone, wake and drop
 * entries acquire and release the task record, and wakes go to the runtime's queue. post_wake
 * posts again only after the previous wake was taken. poll_task runs a task on the runtime thread:
 * it sets the thread-local current task and context, polls any parked operation first, and resumes
 * the coroutine only once that operation reports ready. park must be called from inside a poll so
 * the next poll knows where to continue. The last release erases the record from its task set and
 * frees it.
 */
#include "rt/task_record.h"

#include <string>

#include "rt/task_set.h"

namespace tarn::detail {
namespace {

// Set by poll_task and read by park and current_task; nothing here clears it after a poll, so it
// keeps naming the last task polled on this thread.
thread_local TaskRecord* t_current_task = nullptr;
thread_local Context* t_current_context = nullptr;
thread_local Tarn* t_current_runtime = nullptr;

// A waker's data pointer is the TaskRecord itself, so a null one is fatal rather than
// dereferenced.
TaskRecord* task_of(const void* data) noexcept {
    if (!data) fatal("waker of a null task");
    return static_cast<TaskRecord*>(const_cast<void*>(data));
}

RawWaker waker_clone(const void* data) noexcept {
    acquire(task_of(data));
    return {data, &kTaskWakerVTable};
}

void waker_wake(const void* data) noexcept {
    TaskRecord* task = task_of(data);
    // The only reference left is this waker: the task has finished, nothing to poll.
    if (task->refs.load(std::memory_order_acquire) != 1) post_wake(task);
    release(task);
}

void waker_wake_by_ref(const void* data) noexcept {
    post_wake(task_of(data));
}

void waker_drop(const void* data) noexcept {
    release(task_of(data));
}

void free_task(TaskRecord* task) noexcept {
    if (task->set) task->set->erase(task);
    if (task->root) task->root.destroy();  // never polled to its end (e.g. its post failed)
    delete task;
}

}  // namespace

const WakerVTable kTaskWakerVTable = {waker_clone, waker_wake, waker_wake_by_ref, waker_drop};

// Loops because compare_exchange_weak may fail spuriously or lose a race, reloading n each time.
// Once n reads 0 the record is already being freed and no reference is taken.
bool try_acquire(TaskRecord* task) noexcept {
    size_t n = task->refs.load(std::memory_order_relaxed);
    while (n != 0) {
        if (task->refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void release(TaskRecord* task) noexcept {
    if (task->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_task(task);
}

void post_wake(TaskRecord* task) noexcept {
    // exchange returns the previous flag, so among concurrent wakes only the caller that turns
    // queued from false to true posts.
    if (task->queued.exchange(true, std::memory_order_acq_rel)) return;
    acquire(task);  // held by the posted event until the reactor has polled the task
    // The posted value is the record's address as an id; the reference taken above keeps that
    // address valid until the reactor uses it.
    auto posted = task->runtime->kqueue().push(task->id());
    if (posted) return;
    if (posted.error() == Errc::stopped) {
        release(task);  // the reactor has ended; the wake goes nowhere
        return;
    }
    fatal("failed to post a wake: " + posted.error().message());
}

void poll_task(TaskRecord* task) noexcept {
    if (task->done || !task->root) return;
    t_current_task = task;
    if (!task->waker) fatal("task polled without its own waker");
    Context cx(*task->waker);
    t_current_context = &cx;
    struct ClearContext {
        ~ClearContext() { t_current_context = nullptr; }
    } clear_context;
    // The parked operation is polled before the coroutine. While it returns false the coroutine
    // stays suspended and the task waits for another wake.
    if (task->parked_poll) {
        if (!task->parked_poll(task->parked, cx)) return;
        task->parked_poll = nullptr;
        task->parked = nullptr;
    }
    task->resume.resume();
    if (!task->root.done()) return;
    task->done = true;
    // root is emptied before its frame is destroyed, so later destroy_task or free_task calls see
    // no frame to destroy twice.
    std::exchange(task->root, {}).destroy();
    // Moving the waker into a local delays its drop to scope exit. That drop may release the last
    // reference and free the record, and it happens after the last use of task.
    std::optional<Waker> own = std::move(task->waker);
    task->waker.reset();
}

void destroy_task(TaskRecord* task) noexcept {
    if (task->root && !task->done) {
        task->parked_poll = nullptr;
        task->parked = nullptr;
        std::exchange(task->root, {}).destroy();
    }
    std::optional<Waker> own = std::move(task->waker);
    task->waker.reset();
}

TaskRecord* current_task() noexcept {
    return t_current_task;
}
Tarn* current_runtime() noexcept {
    return t_current_runtime;
}
void set_current_runtime(Tarn* runtime) noexcept {
    t_current_runtime = runtime;
}

Context& current_context() {
    if (!t_current_context) fatal("a task operation was awaited outside a running task");
    return *t_current_context;
}

// Records, for the task being polled, where to resume and which function polls the awaiter;
// poll_task reads both on its next run. t_current_task is used unchecked, so this must run inside
// a poll.
void park(std::coroutine_handle<> resume, void* awaiter, ParkedPoll poll) noexcept {
    TaskRecord* task = t_current_task;
    task->resume = resume;
    task->parked = awaiter;
    task->parked_poll = poll;
}

}  // namespace tarn::detail
