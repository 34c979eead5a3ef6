#include "Platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <pthread.h>

namespace {

class MainDispatchQueue final : public DispatchQueue {
  public:
    void async(DispatchBlock block) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;  // no event loop will ever run it
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    }
    void sync(const DispatchBlock& block) override {
        if (isMainThread()) {
            block();
            return;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, block, Qt::BlockingQueuedConnection);
    }
};

class GlobalDispatchQueue final : public DispatchQueue {
  public:
    void async(DispatchBlock block) override {
        QThreadPool::globalInstance()->start(std::move(block));
    }
    void sync(const DispatchBlock& block) override { block(); }
};

}  // namespace

DispatchQueue& DispatchQueue::main() {
    static MainDispatchQueue queue;
    return queue;
}

DispatchQueue& DispatchQueue::global() {
    static GlobalDispatchQueue queue;
    return queue;
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

SerialDispatchQueue::SerialDispatchQueue(std::string label)
    : label_(std::move(label)), thread_([this] { run(); }) {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialDispatchQueue::~SerialDispatchQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialDispatchQueue::async(DispatchBlock block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialDispatchQueue::sync(const DispatchBlock& block) {
    DispatchSemaphore done;
    async([&] {
        block();
        done.signal();
    });
    done.wait();
}

void SerialDispatchQueue::run() {
    for (;;) {
        DispatchBlock block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) return;  // stopping, and everything queued has run
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
}

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++outstanding_;
}

void DispatchGroup::leave() {
    {
        std::lock_guard lock(mutex_);
        if (--outstanding_ > 0) return;
        // Queued before any waiter can see the group empty, so that work a waiter queues
        // next on the same queue comes after the notifications.
        for (auto& [queue, block] : notifications_) queue->async(std::move(block));
        notifications_.clear();
    }
    empty_.notify_all();
}

void DispatchGroup::notify(DispatchQueue& queue, DispatchBlock block) {
    {
        std::lock_guard lock(mutex_);
        if (outstanding_ > 0) {
            notifications_.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return empty_.wait_for(lock, timeout, [this] { return outstanding_ <= 0; });
}

void DispatchGroup::wait() {
    std::unique_lock lock(mutex_);
    empty_.wait(lock, [this] { return outstanding_ <= 0; });
}

void DispatchSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++value_;
    }
    signalled_.notify_one();
}

bool DispatchSemaphore::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return value_ > 0; })) return false;
    --value_;
    return true;
}

void DispatchSemaphore::wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [this] { return value_ > 0; });
    --value_;
}
