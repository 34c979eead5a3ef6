#include "Common/Model/ServiceManager.h"

#include "Common/Logging/Log.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"

std::shared_ptr<ServiceManager> ServiceManager::create(std::shared_ptr<LoxoIPC> loxoIPC) {
    return std::shared_ptr<ServiceManager>(new ServiceManager(std::move(loxoIPC)));
}

ServiceManager::~ServiceManager() {
    QObject::disconnect(statusConnection_);
}

bool ServiceManager::setup() {
    // Connected directly: the status comes on the client's thread, and refreshAll() hops
    // to the main queue. The manager is held weakly, as the main thread may be ending it
    // while a status arrives; the connection ends with the bridge or the manager.
    QObject::disconnect(statusConnection_);
    statusConnection_ = QObject::connect(
        loxoIPC_.get(), &LoxoIPC::daemonStatusChanged, loxoIPC_.get(),
        [weakSelf = weak_from_this()](DaemonStatus) {
            if (const auto self = weakSelf.lock()) self->refreshAll();
        },
        Qt::DirectConnection);
    return loxoIPC_->setup();
}

void ServiceManager::enableConnection() {
    Log::info(QStringLiteral("Calling enableConnection()."));
    loxoIPC_->connectTunnel();
}

void ServiceManager::disableConnection() {
    Log::info(QStringLiteral("Calling disableConnection()."));
    loxoIPC_->disconnectTunnel();
}

void ServiceManager::createNewRegistration(std::function<void(bool)> completion) {
    Log::info(QStringLiteral("Calling createNewRegistration()."));
    loxoIPC_->createNewRegistration(std::move(completion));
}

void ServiceManager::refreshAll() {
    // A flood of status pushes must not queue one update each: the main thread would spend
    // seconds on updates that all show the same, latest state.
    if (updateWaiting_.exchange(true)) return;
    DispatchQueue::main().async([self = shared_from_this()] {
        // Cleared before the update reads the state, so a change after this point queues
        // an update of its own.
        self->updateWaiting_ = false;
        // The daemon's settings may have been changed by another of its clients: asked for
        // without waiting, they reach the views that observe them when they come.
        self->loxoIPC_->refreshAppSettings();
        if (const auto delegate = self->delegate_.lock()) delegate->serviceManagerDidUpdate();
    });
}
