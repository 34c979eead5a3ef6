// The threads that peer checks run on when they are awaited by a task: a few, shared by
// the whole process, with a share of them for each user, so that one user's many or
// slow checks never hold up another user's.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace tarn::detail {

// One piece of work handed to the pool.
class PooledWork {
  public:
    virtual ~PooledWork() = default;
    // Runs on a thread of the pool.
    virtual void run() noexcept = 0;
};

struct CheckPoolLimits {
    unsigned threads;           // threads the pool starts at most
    unsigned running_per_user;  // of them, how many may work for one user at once
    unsigned waiting_per_user;  // how much of one user's work may wait for a thread

    // Half the machine's cores (2 to 8), half of them for one user, 64 waiting.
    static CheckPoolLimits for_this_machine() noexcept;
};

class CheckPool {
  public:
    // The process's pool, made on first use and never destroyed: a thread held in a
    // system call that nothing interrupts (an open on a file system that does not
    // answer) is never waited for, not even at the process's exit.
    static CheckPool& shared();

    const CheckPoolLimits& limits() const noexcept { return limits_; }

    // Queues `work` for `user`. Users take turns for the threads, each with at most
    // running_per_user at once. False when waiting_per_user of that user's pieces
    // already wait, or no thread can be started.
    bool submit(uid_t user, std::shared_ptr<PooledWork> work);
    // Whether `user` may submit more now: a user without room is refused before any
    // work is spent on its connection.
    bool has_room(uid_t user);

  private:
    explicit CheckPool(CheckPoolLimits limits) noexcept : limits_(limits) {}
    struct User {
        std::deque<std::shared_ptr<PooledWork>> waiting;
        unsigned running = 0;
    };
    // The next user whose turn it is and who may have another thread; end() when none.
    std::map<uid_t, User>::iterator next_turn();
    void serve();

    const CheckPoolLimits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::map<uid_t, User> users_;  // users with work waiting or running
    uid_t last_turn_ = 0;
    unsigned threads_ = 0;
    unsigned idle_ = 0;     // threads waiting for work
    unsigned waiting_ = 0;  // work of every user waiting for a thread
};

}  // namespace tarn::detail
