/*
 * Runs queued peer-check work on at most limits_.threads detached threads. submit queues work per
 * user under one mutex and starts a thread only when waiting work outnumbers idle threads; each
 * thread loops in serve, picking users in turn through next_turn and running the work unlocked. A
 * user's map entry exists only while it has work waiting or running.
 */
#include "ipc/unix/linux_auth/check_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace tarn::detail {

CheckPoolLimits CheckPoolLimits::for_this_machine() noexcept {
    // hardware_concurrency may report 0. Examples: 12 cores give 6 threads, 3 per user; 2 cores
    // give 2 threads, 1 per user.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::clamp(cores / 2, 2u, 8u);
    return {.threads = threads, .running_per_user = threads / 2, .waiting_per_user = 64};
}

CheckPool& CheckPool::shared() {
    static CheckPool* const pool = new CheckPool(CheckPoolLimits::for_this_machine());
    return *pool;
}

bool CheckPool::submit(uid_t user, std::shared_ptr<PooledWork> work) {
    std::lock_guard lock(mutex_);
    User& queue = users_[user];
    if (queue.waiting.size() >= limits_.waiting_per_user) return false;
    queue.waiting.push_back(std::move(work));
    ++waiting_;
    // Threads that wait take the work in turn; another is started only while more
    // waits than threads do (a thread woken a moment ago still counts as waiting).
    ready_.notify_one();
    if (waiting_ <= idle_ || threads_ >= limits_.threads) return true;
    try {
        // The new thread blocks on mutex_ until submit returns and releases it.
        std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "peer-check");
            serve();
        }).detach();
        ++threads_;
    } catch (const std::system_error&) {
        // With other threads alive the work stays queued for them; with none, the push is undone
        // so nothing waits unserved.
        if (threads_ == 0) {
            queue.waiting.pop_back();
            --waiting_;
            if (queue.waiting.empty() && queue.running == 0) users_.erase(user);
            return false;
        }
    }
    return true;
}

bool CheckPool::has_room(uid_t user) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(user);
    return it == users_.end() || it->second.waiting.size() < limits_.waiting_per_user;
}

std::map<uid_t, CheckPool::User>::iterator CheckPool::next_turn() {
    // Round the users from the one after the last served.
    auto after = users_.upper_bound(last_turn_);
    for (auto it = after; it != users_.end(); ++it)
        if (!it->second.waiting.empty() && it->second.running < limits_.running_per_user) return it;
    for (auto it = users_.begin(); it != after; ++it)
        if (!it->second.waiting.empty() && it->second.running < limits_.running_per_user) return it;
    return users_.end();
}

void CheckPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto turn = next_turn();
        if (turn == users_.end()) {
            ++idle_;
            ready_.wait(lock);
            --idle_;
            continue;
        }
        last_turn_ = turn->first;
        // Stays valid while unlocked: this entry is never erased while its running count is above
        // zero.
        User& user = turn->second;
        std::shared_ptr<PooledWork> work = std::move(user.waiting.front());
        user.waiting.pop_front();
        --waiting_;
        ++user.running;
        lock.unlock();
        work->run();
        work.reset();
        lock.lock();
        --user.running;
        if (user.waiting.empty() && user.running == 0) users_.erase(turn);
        // The user may now have a thread again: whoever waits looks for its turn.
        ready_.notify_all();
    }
}

}  // namespace tarn::detail
