/* Flat client interface to the daemon, usable from C and C++.
 *
 * ipc_create connects to the daemon's socket ("/tmp/loxo_service", or the whole
 * path in the environment variable LOXO_SOCKET_PATH) and returns an opaque handle,
 * or null. The caller owns the handle and gives it back at most once to
 * ipc_dispose; no function checks its handle.
 *
 * Every request function queues one request and returns at once. Its callback
 * (null allowed: nothing is called) runs at most once, on the client's thread
 * "IPC", with `user_data` passed back unchanged; it is never called when the
 * connection fails first or the client is disposed first. Records arrive by value
 * and are all zero when the answer carried none; text is NUL-terminated, owned by
 * the library, valid only during the call, and null when the answer carried none.
 * Connection trouble reaches the status handler as DAEMON_STATUS_IPC_ERROR, also on
 * the calling thread for a request made on a closed client. Callbacks may make
 * requests; a status handler must not call ipc_set_status_callback, but may call
 * ipc_dispose, also on that calling thread (to start over). After
 * ipc_dispose returns no callback or status handler call of that client runs any
 * more. It waits for one running on another thread (the client's thread, or a
 * caller's thread told of a closed client), so calling it while holding a lock that
 * the callback or handler needs deadlocks; called from a callback or from the
 * client's own status handler, it returns at once.
 *
 * A status push never answers a request. A get_daemon_status request whose id a
 * push carried still waits for its own answer; only the newest 64 of those are
 * kept, older ones are dropped uncalled (for a daemon that answers with the push
 * alone). */
#ifndef LOXO_IPC_H
#define LOXO_IPC_H

#include "loxo/ipc_records.h"

#if defined(__GNUC__)
#define LOXO_IPC_API __attribute__((visibility("default")))
#else
#define LOXO_IPC_API
#endif

#ifdef __cplusplus
namespace loxo {
class IpcClient;
}
/* C++ callers get the client itself (loxo/client.hpp). */
typedef loxo::IpcClient IpcClientHandle;
#define LOXO_IPC_NOEXCEPT noexcept
extern "C" {
#else
typedef struct IpcClientHandle IpcClientHandle;
#define LOXO_IPC_NOEXCEPT
#endif

typedef void (*IpcStatusCallback)(IpcStatus status, void* user_data);
typedef void (*IpcTextCallback)(IpcStatus status, const char* text, void* user_data);
typedef void (*IpcSettingsCallback)(IpcStatus status, AppSettings settings, void* user_data);
typedef void (*IpcAccountCallback)(IpcStatus status, Account account, void* user_data);
typedef void (*IpcStatsCallback)(IpcStatus status, LoxoStats stats, void* user_data);
typedef void (*DaemonStatusCallback)(DaemonStatus status, void* user_data);

/* Blocks while the connection is made (up to 2 s while the daemon's backlog is
 * full); null when it fails for any reason. */
LOXO_IPC_API IpcClientHandle* ipc_create(void) LOXO_IPC_NOEXCEPT;
/* Stops the client without waiting for its thread and frees the handle. */
LOXO_IPC_API void ipc_dispose(IpcClientHandle* client) LOXO_IPC_NOEXCEPT;
/* Replaces the status handler, then asks the daemon for its status. The new handler
 * may be told of a lost connection, and dispose of the client, before this returns. */
LOXO_IPC_API void ipc_set_status_callback(IpcClientHandle* client, DaemonStatusCallback callback,
                                          void* user_data) LOXO_IPC_NOEXCEPT;

LOXO_IPC_API void ipc_new_registration(IpcClientHandle* client, IpcStatusCallback callback,
                                       void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_delete_registration(IpcClientHandle* client, IpcStatusCallback callback,
                                          void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_rotate_keys(IpcClientHandle* client, IpcStatusCallback callback,
                                  void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_connect(IpcClientHandle* client, IpcStatusCallback callback,
                              void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_disconnect(IpcClientHandle* client, IpcStatusCallback callback,
                                 void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_reconnect(IpcClientHandle* client, IpcStatusCallback callback,
                                void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_daemon_status(IpcClientHandle* client, IpcStatusCallback callback,
                                        void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_reset_settings(IpcClientHandle* client, IpcStatusCallback callback,
                                     void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_stats(IpcClientHandle* client, IpcStatsCallback callback,
                                void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_account(IpcClientHandle* client, IpcAccountCallback callback,
                                  void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_network_info(IpcClientHandle* client, IpcTextCallback callback,
                                       void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_devices(IpcClientHandle* client, IpcTextCallback callback,
                                  void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_get_settings(IpcClientHandle* client, IpcSettingsCallback callback,
                                   void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_set_always_on(IpcClientHandle* client, bool value, IpcStatusCallback callback,
                                    void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_set_disable_wifi(IpcClientHandle* client, bool value,
                                       IpcStatusCallback callback,
                                       void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_set_disable_ethernet(IpcClientHandle* client, bool value,
                                           IpcStatusCallback callback,
                                           void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_set_trusted_ssid(IpcClientHandle* client, TrustedSSID ssid,
                                       IpcStatusCallback callback,
                                       void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_clear_trusted_ssid(IpcClientHandle* client, TrustedSSID ssid,
                                         IpcStatusCallback callback,
                                         void* user_data) LOXO_IPC_NOEXCEPT;
/* A mode or filter value that names none is not sent: the callback gets
 * IPC_STATUS_CRITICAL_ERROR at once, on the calling thread. */
LOXO_IPC_API void ipc_set_mode(IpcClientHandle* client, OperationMode mode,
                               IpcStatusCallback callback, void* user_data) LOXO_IPC_NOEXCEPT;
LOXO_IPC_API void ipc_set_families_mode(IpcClientHandle* client, Families value,
                                        IpcStatusCallback callback,
                                        void* user_data) LOXO_IPC_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#undef LOXO_IPC_NOEXCEPT

#endif /* LOXO_IPC_H */
