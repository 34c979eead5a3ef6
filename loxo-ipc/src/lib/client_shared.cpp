#include "client_shared.hpp"

#include <cstdio>
#include <cstdlib>

namespace loxo {
namespace {

// The client whose status handler this thread is running, if any.
thread_local const IpcClientShared* running_handler = nullptr;

class HandlerScope {
  public:
    explicit HandlerScope(const IpcClientShared* client) noexcept
        : previous_(std::exchange(running_handler, client)) {}
    ~HandlerScope() { running_handler = previous_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

  private:
    const IpcClientShared* previous_;
};

}  // namespace

void IpcClientShared::call_handler(DaemonStatus status) {
    if (running_handler == this) return;
    std::lock_guard lock(handler_mutex);
    // Disposed while this call waited for the lock (by a handler on another thread).
    if (disposed.load()) return;
    HandlerScope scope(this);
    if (handler) handler(status);
}

void IpcClientShared::replace_handler(StatusHandler next) {
    if (running_handler == this) {
        std::fputs("loxo-ipc: a status handler replaced its own client's handler\n", stderr);
        std::abort();
    }
    StatusHandler old;
    {
        std::lock_guard lock(handler_mutex);
        old = std::exchange(handler, std::move(next));
    }
}

void IpcClientShared::dispose(bool on_client_thread) noexcept {
    if (on_client_thread || running_handler == this) {
        // Called from a callback: the connection task holds the gate on this thread,
        // and the client is not closed, so no handler call runs on a caller's thread.
        // Or from this client's handler on a caller's thread (a request on a closed
        // client), which holds the handler lock: the connection task, which may hold
        // the gate while it waits for that lock, calls nothing more once it has it.
        disposed.store(true);
        return;
    }
    {
        std::lock_guard lock(dispatch_mutex);
        disposed.store(true);
    }
    // A handler call on a caller's thread (a request on a closed client) holds only
    // the handler lock. Once it is free, every later call finds the client disposed.
    std::lock_guard lock(handler_mutex);
}

}  // namespace loxo
