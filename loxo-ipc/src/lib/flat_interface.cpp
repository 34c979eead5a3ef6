// The ipc_* functions: the client behind a C calling convention. Nothing thrown
// inside leaves them.
#include <new>
#include <type_traits>
#include <utility>

#include "loxo/client.hpp"
#include "loxo/ipc.h"
#include "loxo/proto/c_records.hpp"

using loxo::IpcClient;
using loxo::IpcRequest;
using loxo::ResponseCallback;

namespace {

// Wraps a C callback and its user data into a status answer; a null callback turns the answer into
// a no-op, which is how a request whose answer nobody wants is sent. The lambda captures only the
// two pointers.
ResponseCallback status_adapter(IpcStatusCallback callback, void* user_data) {
    return ResponseCallback::status([callback, user_data](loxo::IpcStatus status) {
        if (callback) callback(loxo::to_c(status), user_data);
    });
}

// Same shape as status_adapter, for answers that carry text next to the status; the text pointer
// is passed through to C as it is.
ResponseCallback text_adapter(IpcTextCallback callback, void* user_data) {
    return ResponseCallback::text([callback, user_data](loxo::IpcStatus status, const char* text) {
        if (callback) callback(loxo::to_c(status), text, user_data);
    });
}

// Builds the request and its callback and queues them; an allocation failure loses
// the request, whose callback then never runs.
template <class Build>
void send(IpcClient* client, Build build) noexcept {
    // Every exception raised while building or queuing, allocation failures included, is swallowed
    // here so that nothing crosses the C boundary. On a client whose connection has failed,
    // send_msg does not queue: it reports IPCError to the status handler and drops the callback.
    try {
        auto [request, callback] = build();
        client->send_msg(std::move(request), std::move(callback));
    } catch (...) {
    }
}

void send_status(IpcClient* client, IpcRequest::Kind kind, IpcStatusCallback callback,
                 void* user_data) noexcept {
    // Capturing by reference is fine because send calls the builder before it returns.
    send(client, [&] { return std::pair(IpcRequest(kind), status_adapter(callback, user_data)); });
}

void send_text(IpcClient* client, IpcRequest::Kind kind, IpcTextCallback callback,
               void* user_data) noexcept {
    send(client, [&] { return std::pair(IpcRequest(kind), text_adapter(callback, user_data)); });
}

// Settings, Stats and Account requests: the record converted to its C layout.
template <class Record, class CCallback>
void send_record(IpcClient* client, IpcRequest::Kind kind, CCallback callback,
                 void* user_data) noexcept {
    // Each C record callback gets the native record by value and receives it converted by to_c,
    // together with the converted status.
    send(client, [&] {
        auto adapter = [callback, user_data](loxo::IpcStatus status, Record record) {
            if (callback) callback(loxo::to_c(status), loxo::to_c(record), user_data);
        };
        // Chooses the ResponseCallback factory at compile time from Record: the settings and stats
        // types get their own factories, and every other Record type falls to the account factory.
        if constexpr (std::is_same_v<Record, loxo::AppSettings>) {
            return std::pair(IpcRequest(kind), ResponseCallback::settings(adapter));
        } else if constexpr (std::is_same_v<Record, loxo::LoxoStats>) {
            return std::pair(IpcRequest(kind), ResponseCallback::stats(adapter));
        } else {
            return std::pair(IpcRequest(kind), ResponseCallback::account(adapter));
        }
    });
}

// A value from C that names nothing cannot be written: refused on the spot.
void refuse(IpcStatusCallback callback, void* user_data) noexcept {
    // Runs on the caller's thread before any request exists, so the callback has already run when
    // the ipc_* function returns, and nothing is sent to the daemon.
    if (callback) callback(IPC_STATUS_CRITICAL_ERROR, user_data);
}

}  // namespace

namespace loxo {

// Gives the C entry points a route to status_callback_then_send, which installs the handler and
// queues the request in one step. Its own copies of the shared state keep the request valid even
// if the new handler disposes of the client meanwhile.
struct IpcClientAccess {
    static void status_callback_then_send(IpcClient& client, StatusHandler handler,
                                          IpcRequest request, ResponseCallback callback) {
        client.status_callback_then_send(std::move(handler), std::move(request),
                                         std::move(callback));
    }
};

}  // namespace loxo

extern "C" {

IpcClientHandle* ipc_create(void) noexcept {
    // A missing daemon shows up here as a failed connect: nullptr comes back and no runtime thread
    // is started.
    try {
        auto client = IpcClient::create();
        if (!client) return nullptr;
        // The C caller owns this heap object and must release it with ipc_dispose.
        return new IpcClient(std::move(*client));
    } catch (...) {
        return nullptr;
    }
}

void ipc_dispose(IpcClientHandle* client) noexcept {
    // The destructor marks the client disposed and stops its runtime; pending callbacks are
    // destroyed without running. Except from inside a callback or the client's own handler, it
    // first waits for a callback or handler call in progress. Deleting nullptr does nothing.
    delete client;
}

void ipc_set_status_callback(IpcClientHandle* client, DaemonStatusCallback callback,
                             void* user_data) noexcept {
    // The daemon pushes its status, which goes to the new handler.
    try {
        // If this throws, the exception is swallowed, and the handler may or may not have been
        // replaced depending on where it threw.
        loxo::IpcClientAccess::status_callback_then_send(
            *client,
            [callback, user_data](loxo::DaemonStatus status) {
                // Receives every status push from the daemon, plus IPCError when the connection
                // fails or an answer's id matches no pending request.
                if (callback) callback(loxo::to_c(status), user_data);
            },
            IpcRequest(IpcRequest::Kind::GetDaemonStatus), status_adapter(nullptr, nullptr));
    } catch (...) {
    }
}

void ipc_new_registration(IpcClientHandle* client, IpcStatusCallback callback,
                          void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::NewRegistration, callback, user_data);
}

void ipc_delete_registration(IpcClientHandle* client, IpcStatusCallback callback,
                             void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::DeleteRegistration, callback, user_data);
}

void ipc_rotate_keys(IpcClientHandle* client, IpcStatusCallback callback,
                     void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::RotateKeys, callback, user_data);
}

void ipc_connect(IpcClientHandle* client, IpcStatusCallback callback, void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::Connect, callback, user_data);
}

void ipc_disconnect(IpcClientHandle* client, IpcStatusCallback callback, void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::Disconnect, callback, user_data);
}

void ipc_reconnect(IpcClientHandle* client, IpcStatusCallback callback, void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::Reconnect, callback, user_data);
}

void ipc_get_daemon_status(IpcClientHandle* client, IpcStatusCallback callback,
                           void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::GetDaemonStatus, callback, user_data);
}

void ipc_reset_settings(IpcClientHandle* client, IpcStatusCallback callback,
                        void* user_data) noexcept {
    send_status(client, IpcRequest::Kind::ResetSettings, callback, user_data);
}

// The record template argument picks both the callback factory in send_record and the to_c
// conversion applied to the answer.
void ipc_get_stats(IpcClientHandle* client, IpcStatsCallback callback, void* user_data) noexcept {
    send_record<loxo::LoxoStats>(client, IpcRequest::Kind::GetLoxoStats, callback, user_data);
}

void ipc_get_account(IpcClientHandle* client, IpcAccountCallback callback,
                     void* user_data) noexcept {
    send_record<loxo::Account>(client, IpcRequest::Kind::GetAccount, callback, user_data);
}

void ipc_get_settings(IpcClientHandle* client, IpcSettingsCallback callback,
                      void* user_data) noexcept {
    send_record<loxo::AppSettings>(client, IpcRequest::Kind::GetAppSettings, callback, user_data);
}

void ipc_get_network_info(IpcClientHandle* client, IpcTextCallback callback,
                          void* user_data) noexcept {
    send_text(client, IpcRequest::Kind::GetNetworkInfo, callback, user_data);
}

void ipc_get_devices(IpcClientHandle* client, IpcTextCallback callback, void* user_data) noexcept {
    send_text(client, IpcRequest::Kind::GetDevices, callback, user_data);
}

// The setters build the request from the value through a named constructor instead of a bare kind;
// the answer is still a plain status.
void ipc_set_always_on(IpcClientHandle* client, bool value, IpcStatusCallback callback,
                       void* user_data) noexcept {
    send(client, [&] {
        return std::pair(IpcRequest::set_always_on(value), status_adapter(callback, user_data));
    });
}

void ipc_set_disable_wifi(IpcClientHandle* client, bool value, IpcStatusCallback callback,
                          void* user_data) noexcept {
    send(client, [&] {
        return std::pair(IpcRequest::set_disable_wi_fi(value), status_adapter(callback, user_data));
    });
}

void ipc_set_disable_ethernet(IpcClientHandle* client, bool value, IpcStatusCallback callback,
                              void* user_data) noexcept {
    send(client, [&] {
        return std::pair(IpcRequest::set_disable_ethernet(value),
                         status_adapter(callback, user_data));
    });
}

// The C record is converted with from_c inside the builder, so anything it throws is caught by
// send like any other failure.
void ipc_set_trusted_ssid(IpcClientHandle* client, TrustedSSID ssid, IpcStatusCallback callback,
                          void* user_data) noexcept {
    send(client, [&] {
        return std::pair(IpcRequest::set_trusted_s_s_i_d(loxo::from_c(ssid)),
                         status_adapter(callback, user_data));
    });
}

void ipc_clear_trusted_ssid(IpcClientHandle* client, TrustedSSID ssid, IpcStatusCallback callback,
                            void* user_data) noexcept {
    send(client, [&] {
        return std::pair(IpcRequest::clear_trusted_s_s_i_d(loxo::from_c(ssid)),
                         status_adapter(callback, user_data));
    });
}

void ipc_set_mode(IpcClientHandle* client, OperationMode mode, IpcStatusCallback callback,
                  void* user_data) noexcept {
    auto value = loxo::operation_mode_from_c(mode);
    // A C value that operation_mode_from_c maps to no mode is answered with
    // IPC_STATUS_CRITICAL_ERROR at once, without being sent.
    if (!value) return refuse(callback, user_data);
    send(client, [&] {
        return std::pair(IpcRequest::set_mode(*value), status_adapter(callback, user_data));
    });
}

void ipc_set_families_mode(IpcClientHandle* client, Families value, IpcStatusCallback callback,
                           void* user_data) noexcept {
    // Same check as ipc_set_mode: an unmapped Families value is refused before any request is
    // built.
    auto families = loxo::families_from_c(value);
    if (!families) return refuse(callback, user_data);
    send(client, [&] {
        return std::pair(IpcRequest::set_families_mode(*families),
                         status_adapter(callback, user_data));
    });
}

}  // extern "C"
