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

// A request waiting for its answer. A status push never answers a request, but one
// that carries the id of a get_daemon_status request is noted: a daemon that answers
// that request with the push alone leaves it waiting for good, so only the newest of
// those are kept (see the connection loop).
struct PendingRequest {
    ResponseCallback callback;
    bool status_request = false;
    bool pushed = false;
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
    // Marks the client disposed. Unless called from a callback or from this client's
    // status handler, waits for a callback or handler call running meanwhile.
    void dispose(bool on_client_thread) noexcept;
};

}  // namespace loxo
