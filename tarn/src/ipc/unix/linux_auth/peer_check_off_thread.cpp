// The peer check on a thread of its own, awaited by a task.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "ipc/unix/linux_auth/check_deadline.h"
#include "tarn/peer_check.h"
#include "tarn/signal.h"

namespace tarn {
namespace {

// Shared by the awaiting task and the checking thread.
struct OffThreadCheck {
    Signal done;
    std::mutex lock;
    std::optional<PeerCheckResult> result;
    std::atomic<bool> abandoned{false};
};

// The checking thread, ended with the task that awaits it: a task dropped unfinished
// (its runtime stopped) calls the check off and waits for the thread, which ends at
// the check's next step, so that none outlives its task with a copy of the connection.
class CheckThread {
  public:
    CheckThread(std::thread thread, OffThreadCheck& check) noexcept
        : thread_(std::move(thread)), check_(check) {}
    CheckThread(const CheckThread&) = delete;
    ~CheckThread() {
        check_.abandoned.store(true);
        thread_.join();
    }

  private:
    std::thread thread_;
    OffThreadCheck& check_;
};

}  // namespace

Task<PeerCheckResult> check_peer_off_thread(const SysSock& sock, PeerRequirement requirement,
                                            SigningTrust trust,
                                            std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // The thread's own descriptor: the caller's may be closed, and its number reused,
    // while the check runs.
    const int copy = ::fcntl(sock.as_raw_fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) co_return last_os_error();
    auto shared = std::make_shared<OffThreadCheck>();
    std::optional<CheckThread> thread;
    try {
        thread.emplace(
            std::thread([shared, copy, requirement = std::move(requirement),
                         trust = std::move(trust), deadline, done = shared->done.signaller()] {
                const SysSock own = SysSock::from_raw_fd(copy);
                PeerCheckResult result = detail::check_peer_until(
                    own, requirement, trust, {.at = deadline, .abandoned = &shared->abandoned});
                {
                    std::lock_guard hold(shared->lock);
                    shared->result.emplace(std::move(result));
                }
                done.signal();
            }),
            *shared);
    } catch (const std::system_error& e) {
        ::close(copy);
        co_return e.code();
    }
    for (;;) {
        co_await shared->done.recv();
        std::lock_guard hold(shared->lock);
        if (shared->result) co_return std::move(*shared->result);
    }
}

}  // namespace tarn
