#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "rt/main_queue_drain.h"
#include "tarn/main_queue.h"

namespace tarn {
namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    int fd = -1;
    int fd_error = 0;  // why the eventfd could not be made

    Queue() {
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) fd_error = errno;
    }
};

// Lives for the whole process: a runtime may still serve it while statics go.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

}  // namespace

Result<void> MainQueue::post(std::function<void()> job) {
    Queue& q = queue();
    if (q.fd < 0) return Unexpected(os_error(q.fd_error));
    {
        std::lock_guard lock(q.mutex);
        q.jobs.push_back(std::move(job));
    }
    const uint64_t one = 1;
    if (::write(q.fd, &one, sizeof(one)) != sizeof(one)) return Unexpected(last_os_error());
    return {};
}

namespace detail {

Result<int> main_queue_fd() {
    Queue& q = queue();
    if (q.fd < 0) return Unexpected(os_error(q.fd_error));
    return q.fd;
}

void run_main_queue() noexcept {
    Queue& q = queue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.jobs);
    }
    for (auto& job : batch) job();
}

}  // namespace detail
}  // namespace tarn
