#pragma once

#include <loxo/ipc_records.h>

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>

class LoxoIPC;

// Told on the main queue after every daemon update.
class ServiceManagerDelegate {
  public:
    virtual ~ServiceManagerDelegate() = default;
    virtual void serviceManagerDidUpdate() = 0;
};

// Carries the user interface's requests to the bridge and brings every daemon update to
// the main queue, where it informs its delegate.
class ServiceManager : public std::enable_shared_from_this<ServiceManager> {
  public:
    static std::shared_ptr<ServiceManager> create(std::shared_ptr<LoxoIPC> loxoIPC);
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Held weakly; set and read on the main thread.
    void setDelegate(const std::shared_ptr<ServiceManagerDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<ServiceManagerDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<LoxoIPC>& loxoIPC() const { return loxoIPC_; }

    // Connects the bridge; every status the daemon pushes then leads to refreshAll().
    bool setup();
    void enableConnection();
    void disableConnection();
    void createNewRegistration(std::function<void(bool)> completion);
    // Queues the delegate's update on the main queue unless one is already waiting there;
    // returns at once on any thread. The update first asks the bridge to refresh its
    // settings (LoxoIPC::refreshAppSettings), without waiting for them. An update reads the state
    // current when it runs, so a waiting one serves every refresh asked for before it starts.
    void refreshAll();

  private:
    explicit ServiceManager(std::shared_ptr<LoxoIPC> loxoIPC) : loxoIPC_(std::move(loxoIPC)) {}

    std::weak_ptr<ServiceManagerDelegate> delegate_;
    std::shared_ptr<LoxoIPC> loxoIPC_;
    // The bridge's status pushes to refreshAll(), from setup() on.
    QMetaObject::Connection statusConnection_;
    // True from the moment an update is queued until it starts to run.
    std::atomic<bool> updateWaiting_ = false;
};
