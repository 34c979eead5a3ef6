// The daemon client: one connection, one runtime thread named "IPC", requests from
// any thread, answers matched to their callbacks by id, status pushes to one handler.
//
//   IpcClient* client = ipc_create();              // loxo/ipc.h; null when it fails
//   client->status_callback([](DaemonStatus s) { ... });
//   client->send_msg(IpcRequest(IpcRequest::Kind::Connect),
//                    ResponseCallback::status([](IpcStatus s) { ... }));
//   ipc_dispose(client);                           // no callback runs after this
//
// The socket is "/tmp/loxo_service"; the environment variable LOXO_SOCKET_PATH, when
// set and not empty, replaces that whole path (development and tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "loxo/proto/account.hpp"
#include "loxo/proto/request.hpp"
#include "loxo/proto/response.hpp"
#include "loxo/proto/settings.hpp"
#include "loxo/proto/socket_path.hpp"
#include "loxo/unique_function.hpp"
#include "tarn/result.h"
#include "tarn/runtime.h"
#include "tarn/signal.h"

namespace loxo {

// The pending callback of one request: its kind and a one-shot callable. Records
// come all zero and text null when the answer carried none.
class ResponseCallback {
  public:
    enum class Kind : std::uint32_t { Status = 0, Settings = 1, Stats = 2, Account = 3, Text = 4 };

    using OnStatus = UniqueFunction<void(IpcStatus)>;
    using OnSettings = UniqueFunction<void(IpcStatus, AppSettings)>;
    using OnStats = UniqueFunction<void(IpcStatus, LoxoStats)>;
    using OnAccount = UniqueFunction<void(IpcStatus, Account)>;
    // The text is NUL-terminated and valid only during the call.
    using OnText = UniqueFunction<void(IpcStatus, const char*)>;

    static ResponseCallback status(OnStatus f) { return make<0>(std::move(f)); }
    static ResponseCallback settings(OnSettings f) { return make<1>(std::move(f)); }
    static ResponseCallback stats(OnStats f) { return make<2>(std::move(f)); }
    static ResponseCallback account(OnAccount f) { return make<3>(std::move(f)); }
    static ResponseCallback text(OnText f) { return make<4>(std::move(f)); }

    Kind kind() const noexcept { return static_cast<Kind>(fn_.index()); }

    // Calls the callable with what the answer means for this kind; an answer of
    // another kind gives critical_error. Consumes the callable.
    void answer(IpcResponse&& response) &&;

  private:
    using Callable = std::variant<OnStatus, OnSettings, OnStats, OnAccount, OnText>;
    explicit ResponseCallback(Callable fn) noexcept : fn_(std::move(fn)) {}
    template <std::size_t I, class F>
    static ResponseCallback make(F&& f) {
        return ResponseCallback(Callable(std::in_place_index<I>, std::forward<F>(f)));
    }
    Callable fn_;
};

using StatusHandler = UniqueFunction<void(DaemonStatus)>;

struct IpcClientShared;

class IpcClient {
  public:
    // Connects to the daemon and starts the client's thread. A daemon whose backlog
    // is full is tried again for up to 2 s, then the creation fails. Accepts only a
    // daemon run by root or by our own user, and no link at the socket path that
    // another user made. Nothing is left running when it fails.
    static tarn::Result<IpcClient> create();

    // Queues the request; any thread, never waits for the daemon. On a closed client
    // the status handler gets IPCError on this thread (it may dispose of the client
    // there) and the callback is dropped uncalled.
    //
    // A status push never answers a request. One that carries the id of a pending
    // get_daemon_status request leaves it waiting for its own answer; since a daemon
    // may answer that request with the push alone, only the newest
    // kPushedStatusRequestsKept of those are kept, and older ones are dropped uncalled
    // (an answer that still comes for one reaches the status handler as IPCError).
    void send_msg(IpcRequest request, ResponseCallback callback);
    static constexpr std::size_t kPushedStatusRequestsKept = 64;

    // Replaces the status handler (the old one is destroyed). A handler must not call
    // this on its own client.
    void status_callback(StatusHandler handler);

    // True once the connection has failed; requests are then refused.
    bool closed() const noexcept;

    IpcClient(IpcClient&&) noexcept;
    IpcClient& operator=(IpcClient&&) noexcept;
    // Disposal: stops the runtime without waiting for its thread. Pending callbacks
    // are dropped uncalled, and no callback or handler call runs once this returns:
    // it waits for one running on another thread, unless called from a callback or
    // from this client's status handler, where it returns at once.
    ~IpcClient();

  private:
    friend struct IpcClientAccess;  // the flat interface

    IpcClient(tarn::TarnHandle runtime, std::shared_ptr<IpcClientShared> shared,
              tarn::Signaller signaller) noexcept;
    void dispose() noexcept;
    // Replaces the handler, then queues the request without touching this object,
    // which the new handler may dispose of meanwhile.
    void status_callback_then_send(StatusHandler handler, IpcRequest request,
                                   ResponseCallback callback);
    static void queue_request(const std::shared_ptr<IpcClientShared>& shared,
                              const tarn::Signaller& signaller, IpcRequest request,
                              ResponseCallback callback);

    tarn::TarnHandle runtime_;
    std::shared_ptr<IpcClientShared> shared_;
    tarn::Signaller signaller_;
};

}  // namespace loxo
