// The set of a runtime's live tasks, so that a stop can destroy every one of them.
#pragma once

#include <mutex>
#include <unordered_set>
#include <vector>

#include "rt/task_record.h"

namespace tarn::detail {

struct TaskSet {
    std::mutex mutex;
    std::unordered_set<TaskRecord*> tasks;

    void insert(TaskRecord* task) {
        std::lock_guard lock(mutex);
        tasks.insert(task);
    }
    // True when the task was still in the set: whoever removes a task from it owns
    // the task's destruction.
    bool erase(TaskRecord* task) {
        std::lock_guard lock(mutex);
        return tasks.erase(task) != 0;
    }
    // Empties the set and returns its tasks, each with a reference taken; tasks that
    // another thread is freeing right now are left to it.
    std::vector<TaskRecord*> take_all() {
        std::vector<TaskRecord*> out;
        std::lock_guard lock(mutex);
        out.reserve(tasks.size());
        for (TaskRecord* task : tasks) {
            if (try_acquire(task)) out.push_back(task);
        }
        tasks.clear();
        return out;
    }
};

}  // namespace tarn::detail
