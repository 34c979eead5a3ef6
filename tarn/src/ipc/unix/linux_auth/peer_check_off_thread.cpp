// The peer check awaited by a task: the socket is asked on the runtime's thread, the
// peer's process and files are read on a thread of the pool, and the task waits for
// that, or for the check's deadline, whichever comes first.
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "ipc/unix/linux_auth/check_phases.h"
#include "ipc/unix/linux_auth/check_pool.h"
#include "tarn/peer_check.h"
#include "tarn/select.h"
#include "tarn/timer.h"

namespace tarn {
namespace {

// One examination on the pool, shared by the awaiting task and the pool's thread. Its
// thread may outlive the task (held in a system call past the deadline, or the
// runtime stopped): it then finds nobody to wake and lets go of what it holds.
class PooledCheck final : public detail::PooledWork {
  public:
    PooledCheck(detail::PeerIdentity peer, PeerRequirement requirement, SigningTrust trust,
                std::chrono::steady_clock::time_point deadline)
        : peer_(std::move(peer)),
          requirement_(std::move(requirement)),
          trust_(std::move(trust)),
          deadline_(deadline) {}

    void run() noexcept override {
        std::optional<PeerCheckError> refusal;
        if (abandoned_.load())
            refusal.emplace(PeerCheckError::OsError{ETIMEDOUT});
        else
            refusal = detail::examine_peer(peer_, requirement_, trust_,
                                           {.at = deadline_, .abandoned = &abandoned_});
        std::lock_guard hold(lock_);
        outcome_.emplace(std::move(refusal));
        // Woken under the lock: a task that is going away takes its waker back under
        // it first, so no waker outlives its task or its runtime.
        if (waker_) {
            Waker waker = std::move(*waker_);
            waker_.reset();
            std::move(waker).wake();
        }
    }

    // Finishes with the examination's outcome (nothing: passed).
    Poll<std::optional<PeerCheckError>> poll(Context& cx) {
        std::lock_guard hold(lock_);
        if (outcome_) return std::move(*outcome_);
        if (!waker_ || !waker_->will_wake(cx.waker())) waker_ = cx.waker();
        return std::nullopt;
    }

    // Nobody waits any more: the examination ends at its next step.
    void abandon() noexcept {
        abandoned_.store(true);
        std::lock_guard hold(lock_);
        waker_.reset();
    }

    detail::PeerIdentity& peer() noexcept { return peer_; }

  private:
    detail::PeerIdentity peer_;
    const PeerRequirement requirement_;
    const SigningTrust trust_;
    const std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> abandoned_{false};
    std::mutex lock_;
    std::optional<std::optional<PeerCheckError>> outcome_;
    std::optional<Waker> waker_;
};

struct PolledCheck {
    PooledCheck* check;
    Poll<std::optional<PeerCheckError>> poll(Context& cx) { return check->poll(cx); }
};

}  // namespace

Task<PeerCheckResult> check_peer_off_thread(const SysSock& sock, PeerRequirement requirement,
                                            SigningTrust trust,
                                            std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    detail::CheckPool& pool = detail::CheckPool::shared();
    const auto connected = detail::peer_credentials(sock.as_raw_fd());
    if (connected && !pool.has_room(connected->uid))
        co_return PeerCheckError(PeerCheckError::OsError{EAGAIN});
    auto identified = detail::identify_peer(sock);
    if (auto* failed = std::get_if<PeerCheckResult>(&identified)) co_return std::move(*failed);
    const uid_t user = std::get<detail::PeerIdentity>(identified).uid;
    auto check =
        std::make_shared<PooledCheck>(std::move(std::get<detail::PeerIdentity>(identified)),
                                      std::move(requirement), std::move(trust), deadline);
    if (!pool.submit(user, check)) co_return PeerCheckError(PeerCheckError::OsError{EAGAIN});
    // Whether the task returns or is dropped unfinished, the pool's thread is let go of,
    // never waited for.
    struct Abandon {
        PooledCheck& check;
        ~Abandon() { check.abandon(); }
    } abandon{*check};

    Timer time_up(deadline - std::chrono::steady_clock::now());
    TimerWait expiry = time_up.wait();
    PolledCheck examined{check.get()};
    auto won = co_await race(examined, expiry);
    if (won.index() == 1) {
        if (auto& timed = std::get<1>(won); !timed) co_return timed.error();
        co_return PeerCheckError(PeerCheckError::OsError{ETIMEDOUT});
    }
    if (auto& refusal = std::get<0>(won)) co_return std::move(*refusal);
    // The pool's thread is done with the peer: the pinned process is ours again.
    co_return detail::hold_peer(sock, std::move(check->peer()));
}

}  // namespace tarn
