// The heap record of one spawned task and the operations on its reference count.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>

#include "tarn/runtime.h"

namespace tarn::detail {

// A task is kept alive by a count of references: each live waker (the task's own
// included), each posted wake not yet taken by the reactor, and each readiness
// registration naming it. The last release frees the record, on whatever thread.
struct TaskRecord {
    std::atomic<size_t> refs{1};
    std::atomic<bool> queued{false};  // a wake is posted and not yet taken
    std::shared_ptr<Tarn> runtime;
    TaskSet* set = nullptr;      // the runtime's live tasks
    std::optional<Waker> waker;  // the task's own; every poll is given it
    bool done = false;
    std::coroutine_handle<> root;    // the spawned coroutine's frame (owned)
    std::coroutine_handle<> resume;  // where the next poll continues
    void* parked = nullptr;          // operation the coroutine waits on
    ParkedPoll parked_poll = nullptr;

    uint64_t id() const noexcept { return reinterpret_cast<uintptr_t>(this); }
    static TaskRecord* from_id(uint64_t id) noexcept {
        if (id == 0) fatal("task id is null");
        return reinterpret_cast<TaskRecord*>(static_cast<uintptr_t>(id));
    }
};

extern const WakerVTable kTaskWakerVTable;

inline void acquire(TaskRecord* task) noexcept {
    task->refs.fetch_add(1, std::memory_order_relaxed);
}
// Takes a reference unless the count already reached zero (the record is being freed).
bool try_acquire(TaskRecord* task) noexcept;
void release(TaskRecord* task) noexcept;
// Posts one wake of the task; a wake already posted and not yet taken covers this one.
void post_wake(TaskRecord* task) noexcept;
// Polls the task on the runtime thread (nothing when it is done or destroyed).
void poll_task(TaskRecord* task) noexcept;
// Destroys an unfinished task's coroutine and drops its own waker (runtime stop).
void destroy_task(TaskRecord* task) noexcept;

TaskRecord* current_task() noexcept;
Tarn* current_runtime() noexcept;
void set_current_runtime(Tarn* runtime) noexcept;

}  // namespace tarn::detail
