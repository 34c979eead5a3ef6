#include "Platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <pthread.h>

#include <memory>
#include <mutex>

namespace {

// The application object that the main queue posts to, from the moment it is made until
// its destructor starts. Other threads post under this lock, so the object cannot go
// while a block is being posted; afterwards posting does nothing.
class MainQueueTarget {
  public:
    static MainQueueTarget& shared() {
        static MainQueueTarget target;
        return target;
    }

    // Runs `post` with the live application object; false when there is none.
    template <class Post>
    bool withApplication(Post&& post) {
        std::lock_guard lock(mutex_);
        if (!application_) return false;
        post(application_);
        return true;
    }

    // On the main thread, as the application object is made and as it starts to go.
    void open(QCoreApplication* application) {
        std::lock_guard lock(mutex_);
        application_ = application;
    }
    void close() {
        std::lock_guard lock(mutex_);
        application_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QCoreApplication* application_ = nullptr;
};

void closeMainQueue() {
    MainQueueTarget::shared().close();
}

// Called by every application object's constructor; the destructor's routines run first
// thing in its destructor and are forgotten after, so each object registers its own.
void openMainQueue() {
    MainQueueTarget::shared().open(QCoreApplication::instance());
    qAddPostRoutine(closeMainQueue);
}

class MainDispatchQueue final : public DispatchQueue {
  public:
    void async(DispatchBlock block) override {
        // Without an application no event loop will ever run the block.
        MainQueueTarget::shared().withApplication([&](QCoreApplication* application) {
            QMetaObject::invokeMethod(application, std::move(block), Qt::QueuedConnection);
        });
    }
    void sync(const DispatchBlock& block) override {
        if (isMainThread()) {
            block();
            return;
        }
        // Posted under the lock, waited for outside it (the main thread takes the lock as
        // its application goes). The waiter is released when the posted block is gone,
        // whether it ran or was dropped with an application that went first.
        auto done = std::make_shared<DispatchSemaphore>(0);
        auto release = std::shared_ptr<void>(nullptr, [done](void*) { done->signal(); });
        const bool posted =
            MainQueueTarget::shared().withApplication([&](QCoreApplication* application) {
                QMetaObject::invokeMethod(
                    application, [block, release = std::move(release)] { block(); },
                    Qt::QueuedConnection);
            });
        release.reset();
        if (posted) done->wait();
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

Q_COREAPP_STARTUP_FUNCTION(openMainQueue)

DispatchQueue& DispatchQueue::main() {
    static MainDispatchQueue queue;
    return queue;
}

DispatchQueue& DispatchQueue::global() {
    static GlobalDispatchQueue queue;
    return queue;
}

bool isMainThread() {
    bool onMain = false;
    MainQueueTarget::shared().withApplication([&](QCoreApplication* application) {
        onMain = QThread::currentThread() == application->thread();
    });
    return onMain;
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
