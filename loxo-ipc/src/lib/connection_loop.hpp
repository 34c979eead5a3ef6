// The connection task of one client, run on the client's runtime thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client_shared.hpp"
#include "tarn/ipc_socket.h"
#include "tarn/signal.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"

namespace loxo {

struct IpcClientConn {
    static constexpr std::size_t kReceiveBufferSize = 65536;

    IpcClientConn(std::shared_ptr<IpcClientShared> shared, tarn::SysSock socket,
                  tarn::Signal signal) noexcept
        : shared(std::move(shared)), socket(std::move(socket)), signal(std::move(signal)) {}

    std::shared_ptr<IpcClientShared> shared;
    tarn::SysSock socket;
    tarn::Signal signal;

    // Writes queued requests and dispatches the daemon's messages until the
    // connection fails (then it reports IPCError) or the client is disposed; then it
    // stops the runtime.
    static tarn::Task<void> ipc_loop(IpcClientConn conn);

  private:
    // The next write of queued requests, up to a batch of them framed back to back in
    // queue order; nothing when the queue is empty.
    std::optional<tarn::WriteAllOp> next_write();
    void dispatch(std::span<const std::uint8_t> frame);
    // Notes a status push that carries the id of a pending status request; hands back
    // the oldest such request once more than the client keeps are noted.
    std::optional<PendingRequest> note_status_push(std::uint64_t id);
    void fail();

    std::deque<std::pair<std::uint64_t, IpcRequest>> batch_;
    std::string frames_;
    // Ids of the status requests a push carried, oldest first; some may be answered.
    std::deque<std::uint64_t> pushed_status_requests_;
};

}  // namespace loxo
