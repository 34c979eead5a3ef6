// The peer check on a thread of its own, awaited by a task.
#include <fcntl.h>

#include <mutex>
#include <optional>
#include <thread>

#include "tarn/peer_check.h"
#include "tarn/signal.h"

namespace tarn {
namespace {

// Shared by the awaiting task and the checking thread, which may outlive it.
struct OffThreadCheck {
    Signal done;
    std::mutex lock;
    std::optional<PeerCheckResult> result;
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
    try {
        std::thread([shared, copy, requirement = std::move(requirement), trust = std::move(trust),
                     deadline, done = shared->done.signaller()] {
            const SysSock own = SysSock::from_raw_fd(copy);
            PeerCheckResult result = check_peer(own, requirement, trust, deadline);
            {
                std::lock_guard hold(shared->lock);
                shared->result.emplace(std::move(result));
            }
            done.signal();
        }).detach();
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
