// State shared by a client's callers and its connection task.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "loxo/client.hpp"

namespace loxo {

// A request waiting for its answer. get_daemon_status is answered by a status push,
// which goes to the status handler and never calls the request's callback: once a
// push carries its id, nothing more will come for it.
struct PendingRequest {
    ResponseCallback callback;
    bool answered_by_push = false;
};

struct IpcClientShared {
    std::atomic<std::uint64_t> next_id{1};

    // Lock order: requests, then callbacks. The handler lock is always taken alone.
    std::mutex requests_mutex;
    std::deque<std::pair<std::uint64_t, IpcRequest>> requests;
    std::mutex callbacks_mutex;
    std::unordered_map<std::uint64_t, PendingRequest> callbacks;
    std::mutex handler_mutex;
    StatusHandler handler;

    std::atomic<bool> closed{false};

    // Held by the connection task around every callback and handler call, and taken
    // by disposal, so that no callback runs once disposal has returned.
    std::mutex dispatch_mutex;
    std::atomic<bool> disposed{false};

    // Calls the status handler under its lock. A call made from inside this client's
    // own handler on the same thread (a request on a closed client) is skipped.
    void call_handler(DaemonStatus status);
    void replace_handler(StatusHandler next);
    // Marks the client disposed; waits for a running callback unless called from one
    // or from its status handler.
    void dispose(bool on_client_thread) noexcept;
};

}  // namespace loxo
