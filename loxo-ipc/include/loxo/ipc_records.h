/* Plain records and enumerations that cross the flat client interface.
 *
 * Usable from C and C++. Fields are in declaration order at their natural
 * alignment, without packing; enumerations cross as unsigned 32-bit values
 * equal to their declaration order, flags as one byte (0 false, 1 true). */
#ifndef LOXO_IPC_RECORDS_H
#define LOXO_IPC_RECORDS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define LOXO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LOXO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Result code of one request. */
typedef uint32_t IpcStatus;
enum {
    IPC_STATUS_SUCCESS = 0,
    IPC_STATUS_CRITICAL_ERROR = 1,
    IPC_STATUS_API_ERROR = 2,
    IPC_STATUS_MISSING_REGISTRATION = 3,
    IPC_STATUS_REGISTRATION_MISMATCH = 4,
    IPC_STATUS_STRING_CONVERSION_ERROR = 5,
    IPC_STATUS_LOXO_NOT_CONNECTED = 6,
    IPC_STATUS_STORAGE_ERROR = 7,
    IPC_STATUS_TRUSTED_SSID_LIMIT_REACHED = 8,
    IPC_STATUS_TRUSTED_SSID_NOT_FOUND = 9,
    IPC_STATUS_OTHER_ERROR = 10
};

/* The daemon's state; IPC_ERROR is the client library's own value for
 * trouble with the daemon connection. */
typedef uint32_t DaemonStatus;
enum {
    DAEMON_STATUS_IPC_ERROR = 0,
    DAEMON_STATUS_CONNECTED = 1,
    DAEMON_STATUS_DISCONNECTED = 2,
    DAEMON_STATUS_CONNECTING = 3,
    DAEMON_STATUS_DISCONNECTING = 4,
    DAEMON_STATUS_RECONNECTING = 5,
    DAEMON_STATUS_NO_NETWORK = 6,
    DAEMON_STATUS_REGISTRATION_MISSING = 7,
    DAEMON_STATUS_REGISTRATION_IN_PROGRESS = 8,
    DAEMON_STATUS_DISABLED_FOR_WIFI = 9,
    DAEMON_STATUS_DISABLED_FOR_ETHERNET = 10,
    DAEMON_STATUS_DISABLED_FOR_NETWORK = 11
};

typedef uint32_t OperationMode;
enum {
    OPERATION_MODE_DNS_OVER_HTTPS = 0,
    OPERATION_MODE_DNS_OVER_TLS = 1,
    OPERATION_MODE_LOXO = 2,
    OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS = 3,
    OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS = 4
};

/* Content-filter mode. */
typedef uint32_t Families;
enum { FAMILIES_OFF = 0, FAMILIES_MALWARE = 1, FAMILIES_FULL = 2 };

typedef uint32_t LoxoAccountType;
enum { LOXO_ACCOUNT_TYPE_FREE = 0, LOXO_ACCOUNT_TYPE_LIMITED = 1, LOXO_ACCOUNT_TYPE_UNLIMITED = 2 };

typedef uint32_t LoxoAccountRole;
enum { LOXO_ACCOUNT_ROLE_PARENT = 0, LOXO_ACCOUNT_ROLE_CHILD = 1 };

#define LOXO_SSID_CAPACITY 32
#define LOXO_TRUSTED_NETWORK_SLOTS 10

/* One trusted Wi-Fi network name: `len` bytes of `ssid` in use (0 marks an
 * empty slot), every byte after them zero. */
typedef struct TrustedSSID {
    uint8_t len;
    uint8_t ssid[LOXO_SSID_CAPACITY];
} TrustedSSID;

typedef struct AppSettings {
    bool always_on;
    OperationMode operation_mode;
    bool disable_for_wifi;
    bool disable_for_ethernet;
    TrustedSSID disable_for_networks[LOXO_TRUSTED_NETWORK_SLOTS];
    Families families;
} AppSettings;

typedef struct Account {
    uint8_t registration[16]; /* UUID bytes in order */
    uint8_t id[16];           /* UUID bytes in order */
    LoxoAccountRole role;
    LoxoAccountType account_type;
    uint64_t premium_data;
    uint64_t usage;
} Account;

typedef struct LoxoStats {
    bool loxo_is_on;
    int64_t time_since_handshake;
    uint64_t bytes_sent;
    uint64_t bytes_received;
    int32_t estimated_latency_ms;
    float estimated_loss;
} LoxoStats;

LOXO_STATIC_ASSERT(sizeof(bool) == 1, "flags cross as one byte");
LOXO_STATIC_ASSERT(sizeof(TrustedSSID) == 33, "TrustedSSID layout");
LOXO_STATIC_ASSERT(sizeof(AppSettings) == 344, "AppSettings layout");
LOXO_STATIC_ASSERT(offsetof(AppSettings, operation_mode) == 4, "AppSettings layout");
LOXO_STATIC_ASSERT(offsetof(AppSettings, disable_for_networks) == 10, "AppSettings layout");
LOXO_STATIC_ASSERT(offsetof(AppSettings, families) == 340, "AppSettings layout");
LOXO_STATIC_ASSERT(sizeof(Account) == 56, "Account layout");
LOXO_STATIC_ASSERT(offsetof(Account, role) == 32, "Account layout");
LOXO_STATIC_ASSERT(offsetof(Account, premium_data) == 40, "Account layout");
LOXO_STATIC_ASSERT(sizeof(LoxoStats) == 40, "LoxoStats layout");
LOXO_STATIC_ASSERT(offsetof(LoxoStats, time_since_handshake) == 8, "LoxoStats layout");
LOXO_STATIC_ASSERT(offsetof(LoxoStats, estimated_loss) == 36, "LoxoStats layout");

#undef LOXO_STATIC_ASSERT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LOXO_IPC_RECORDS_H */
