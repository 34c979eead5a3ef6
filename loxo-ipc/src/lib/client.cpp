#include <utility>

#include "client_shared.hpp"
#include "connection_loop.hpp"
#include "loxo/client.hpp"
#include "socket_connect.hpp"

namespace loxo {
namespace {

tarn::Task<void> stop_runtime() {
    co_await tarn::Tarn::stop();
}

}  // namespace

IpcClient::IpcClient(tarn::TarnHandle runtime, std::shared_ptr<IpcClientShared> shared,
                     tarn::Signaller signaller) noexcept
    : runtime_(std::move(runtime)), shared_(std::move(shared)), signaller_(std::move(signaller)) {}

tarn::Result<IpcClient> IpcClient::create() {
    // Connecting first means a missing daemon costs no thread at all.
    auto socket = connect_daemon(socket_path());
    if (!socket) return tarn::Unexpected(socket.error());
    auto runtime = tarn::Tarn::create();
    if (!runtime) return tarn::Unexpected(runtime.error());
    auto handle = tarn::Tarn::start(*runtime, "IPC");
    if (!handle) return tarn::Unexpected(handle.error());

    tarn::Signal signal;
    tarn::Signaller signaller = signal.signaller();
    auto shared = std::make_shared<IpcClientShared>();
    auto loop = (*handle)->spawn(
        IpcClientConn::ipc_loop(IpcClientConn{shared, std::move(*socket), std::move(signal)}));
    if (!loop) {
        // Leave nothing running: stop the runtime (if it still takes tasks) and wait.
        (void)(*handle)->spawn(stop_runtime());
        (void)std::move(*handle).join();
        return tarn::Unexpected(loop.error());
    }
    return IpcClient(std::move(*handle), std::move(shared), std::move(signaller));
}

void IpcClient::send_msg(IpcRequest request, ResponseCallback callback) {
    queue_request(shared_, signaller_, std::move(request), std::move(callback));
}

void IpcClient::status_callback(StatusHandler handler) {
    shared_->replace_handler(std::move(handler));
}

void IpcClient::status_callback_then_send(StatusHandler handler, IpcRequest request,
                                          ResponseCallback callback) {
    // Once the handler is in place, a failure reported to it on the client's thread
    // may dispose of this client: from there on only these references are used.
    const std::shared_ptr<IpcClientShared> shared = shared_;
    const tarn::Signaller signaller = signaller_;
    shared->replace_handler(std::move(handler));
    queue_request(shared, signaller, std::move(request), std::move(callback));
}

void IpcClient::queue_request(const std::shared_ptr<IpcClientShared>& shared,
                              const tarn::Signaller& signaller, IpcRequest request,
                              ResponseCallback callback) {
    if (shared->closed.load()) {
        // Not queued: nothing would ever write it. The callback goes with this frame.
        // The handler may dispose of the client (to start over): the state, the
        // handler and its lock included, lives until the handler has returned.
        const std::shared_ptr<IpcClientShared> keep = shared;
        keep->call_handler(DaemonStatus::IPCError);
        return;
    }
    IpcClientShared& s = *shared;
    const std::uint64_t id = s.next_id.fetch_add(1);
    const bool status_request = request.kind() == IpcRequest::Kind::GetDaemonStatus;
    std::lock_guard queue_lock(s.requests_mutex);
    {
        std::lock_guard map_lock(s.callbacks_mutex);
        s.callbacks.insert_or_assign(id, PendingRequest{std::move(callback), status_request});
    }
    s.requests.emplace_back(id, std::move(request));
    signaller.signal();
}

bool IpcClient::closed() const noexcept {
    return shared_->closed.load();
}

IpcClient::IpcClient(IpcClient&& other) noexcept = default;

IpcClient& IpcClient::operator=(IpcClient&& other) noexcept {
    if (this != &other) {
        dispose();
        runtime_ = std::move(other.runtime_);
        shared_ = std::move(other.shared_);
        signaller_ = std::move(other.signaller_);
    }
    return *this;
}

IpcClient::~IpcClient() {
    dispose();
}

void IpcClient::dispose() noexcept {
    if (!shared_) return;  // moved from
    shared_->dispose(runtime_->on_runtime_thread());
    // The runtime drops every task when it handles the stop: the connection task
    // closes the socket, pending callbacks are destroyed uncalled. A runtime that has
    // already stopped refuses the task, which is fine.
    try {
        (void)runtime_->spawn(stop_runtime());
    } catch (...) {
        // Out of memory: the connection task stops at its next pass instead.
        signaller_.signal();
    }
    shared_.reset();
}

}  // namespace loxo
