#include "connection_loop.hpp"

#include <algorithm>
#include <optional>

#include "tarn/ipc_socket.h"
#include "tarn/runtime.h"
#include "tarn/select.h"

namespace loxo {
namespace {

// Requests encoded per write: bounds the write buffer however long the queue gets.
constexpr std::size_t kBatchLimit = 256;

// Polls the receive once, reading the socket itself: its output when a frame is
// complete at once, else nothing. A read registered with the event queue would only
// look for a readiness the queue has not handed over yet, and read nothing.
struct ReceiveNow {
    tarn::SysSock& socket;
    tarn::RecvOp& recv;
    tarn::Poll<std::optional<tarn::Result<std::size_t>>> poll(tarn::Context& cx) {
        if (socket.ctx().is_issued_for(tarn::Interest::Read)) socket.ctx().set_none();
        return tarn::Poll<std::optional<tarn::Result<std::size_t>>>(std::in_place, recv.poll(cx));
    }
};

}  // namespace

tarn::Task<void> IpcClientConn::ipc_loop(IpcClientConn conn) {
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    // One receive for the life of the connection: when the request signal or a write
    // wins the race, a frame already begun stays where it is and the next pass reads on.
    tarn::RecvOp recv = tarn::IpcSocket::recv(conn.socket, buffer);
    // The write under way, if any. While it cannot go on, the daemon's messages are
    // still read and dispatched: a daemon that stops reading until its answers are
    // read would otherwise wait for us while we wait for it.
    std::optional<tarn::WriteAllOp> write;
    while (!conn.shared->disposed) {
        if (!write) write = conn.next_write();
        if (write) {
            auto won = co_await tarn::race(recv, *write);
            if (won.index() == 1) {
                write.reset();
                if (std::get<1>(won)) continue;
                // A daemon gone right after answering: what it sent is dispatched first,
                // read until the socket has nothing more (would block, end or error).
                while (!conn.shared->disposed) {
                    auto now = co_await ReceiveNow{conn.socket, recv};
                    if (!now || !*now) break;
                    conn.dispatch(std::span(buffer.data(), **now));
                }
                conn.fail();
                break;
            }
            tarn::Result<std::size_t>& received = std::get<0>(won);
            if (!received) {
                conn.fail();
                break;
            }
            conn.dispatch(std::span(buffer.data(), *received));
            continue;
        }
        tarn::SignalRecv woken = conn.signal.recv();
        auto won = co_await tarn::race(recv, woken);
        if (won.index() == 1) continue;  // requests queued: the next pass writes them
        tarn::Result<std::size_t>& received = std::get<0>(won);
        if (!received) {
            conn.fail();
            break;
        }
        conn.dispatch(std::span(buffer.data(), *received));
    }
    co_await tarn::Tarn::stop();
}

std::optional<tarn::WriteAllOp> IpcClientConn::next_write() {
    if (batch_.empty()) {
        // The whole queue at once: callers wait on the lock for a swap only.
        std::lock_guard lock(shared->requests_mutex);
        batch_.swap(shared->requests);
    }
    if (batch_.empty()) return std::nullopt;
    frames_.clear();
    const std::size_t n = std::min(batch_.size(), kBatchLimit);
    for (std::size_t i = 0; i < n; ++i) {
        // A named pair, not a structured binding: clang 14 cannot capture bindings.
        auto& entry = batch_.front();
        tarn::append_frame(frames_, [&](std::string& out) {
            serialize(out, IpcRequestWrapper{entry.first, std::move(entry.second)});
        });
        batch_.pop_front();
    }
    return tarn::IpcSocket::write_all(
        socket, std::span(reinterpret_cast<const std::uint8_t*>(frames_.data()), frames_.size()));
}

void IpcClientConn::dispatch(std::span<const std::uint8_t> frame) {
    auto message = IpcResponseWrapper::from_slice(frame);
    if (!message) return;  // not an envelope: dropped
    auto& payload = message->response.payload;
    if (auto* status = std::get_if<DaemonStatus>(&payload)) {
        // Dropped after the handler, outside every lock.
        std::optional<PendingRequest> dropped = note_status_push(message->id);
        std::lock_guard gate(shared->dispatch_mutex);
        if (!shared->disposed) shared->call_handler(*status);
        return;
    }
    std::optional<ResponseCallback> callback;
    {
        std::lock_guard lock(shared->callbacks_mutex);
        if (auto node = shared->callbacks.extract(message->id))
            callback.emplace(std::move(node.mapped().callback));
    }
    std::lock_guard gate(shared->dispatch_mutex);
    if (shared->disposed) return;
    if (!callback) {
        shared->call_handler(DaemonStatus::IPCError);
        return;
    }
    std::move(*callback).answer(std::move(message->response));
}

std::optional<PendingRequest> IpcClientConn::note_status_push(std::uint64_t id) {
    std::lock_guard lock(shared->callbacks_mutex);
    auto it = shared->callbacks.find(id);
    if (it == shared->callbacks.end() || !it->second.status_request || it->second.pushed)
        return std::nullopt;
    it->second.pushed = true;
    pushed_status_requests_.push_back(id);
    if (pushed_status_requests_.size() <= IpcClient::kPushedStatusRequestsKept) return std::nullopt;
    // The oldest noted, unless its answer came meanwhile.
    auto oldest = shared->callbacks.extract(pushed_status_requests_.front());
    pushed_status_requests_.pop_front();
    if (!oldest) return std::nullopt;
    return std::move(oldest.mapped());
}

void IpcClientConn::fail() {
    // Closed first, so that no request can slip into the queue after the report.
    shared->closed.store(true);
    std::lock_guard gate(shared->dispatch_mutex);
    if (!shared->disposed) shared->call_handler(DaemonStatus::IPCError);
}

}  // namespace loxo
