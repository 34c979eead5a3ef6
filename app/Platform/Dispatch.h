#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Work queues in the shape the application's code expects: the main queue (the Qt event
// loop of the main thread), the global queue (Qt's thread pool), named serial queues,
// groups and semaphores.

using DispatchBlock = std::function<void()>;

class DispatchQueue {
  public:
    virtual ~DispatchQueue() = default;
    // Runs the block later; returns at once.
    virtual void async(DispatchBlock block) = 0;
    // Runs the block and returns when it has run.
    virtual void sync(const DispatchBlock& block) = 0;

    // The queue of the main thread. Blocks run from its event loop, in order.
    static DispatchQueue& main();
    // Concurrent queue of background threads.
    static DispatchQueue& global();
};

// True on the thread that runs the main queue.
bool isMainThread();

// One background thread running blocks one after another, in the order queued. On a serial
// queue every block is a barrier, so asyncBarrier and syncBarrier equal async and sync.
class SerialDispatchQueue final : public DispatchQueue {
  public:
    explicit SerialDispatchQueue(std::string label);
    // Runs every block already queued, then stops the thread.
    ~SerialDispatchQueue() override;
    SerialDispatchQueue(const SerialDispatchQueue&) = delete;
    SerialDispatchQueue& operator=(const SerialDispatchQueue&) = delete;

    void async(DispatchBlock block) override;
    // Must not be called from a block of this queue (it would wait for itself).
    void sync(const DispatchBlock& block) override;
    void asyncBarrier(DispatchBlock block) { async(std::move(block)); }
    void syncBarrier(const DispatchBlock& block) { sync(block); }

    const std::string& label() const { return label_; }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DispatchBlock> blocks_;
    bool stopping_ = false;
    std::thread thread_;
};

// Counts outstanding work; wait() returns when every enter() has been matched by leave().
class DispatchGroup {
  public:
    void enter();
    void leave();
    // Queues the block on the queue once the group is empty (at once when it is empty now).
    void notify(DispatchQueue& queue, DispatchBlock block);
    // Returns false when the timeout passed with work still outstanding.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

  private:
    std::mutex mutex_;
    std::condition_variable empty_;
    long outstanding_ = 0;
    std::vector<std::pair<DispatchQueue*, DispatchBlock>> notifications_;
};

class DispatchSemaphore {
  public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}
    void signal();
    // Returns false when the timeout passed without a signal.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    long value_;
};
