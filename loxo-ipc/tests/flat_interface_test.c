/* The flat interface from C: only the public header, the shared library, and a
 * scripted daemon on a real socket. */
#define _GNU_SOURCE
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "loxo/ipc.h"

/* CHECK counts failures and carries on instead of stopping; record also counts one when user data
   comes back wrong, and main's exit status is nonzero whenever the count is. */
static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* What the callbacks saw, guarded for the client's thread. */
typedef struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    /* Total callbacks so far; wait_calls waits for this to reach a target. */
    int calls;
    uint32_t status;
    /* 1 when the callback got no record or an all-zero one, 0 when a record had content. */
    int zero_record;
    char text[64];
    /* Tells a null text apart from an empty one, which text alone cannot. */
    int text_null;
} Seen;

static Seen seen = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, "", 0};
/* Only its address matters: it is passed as user data on every call so record can check that the
   same pointer comes back. */
static int context_marker;

static void record(uint32_t status, int zero_record, const char* text, void* user_data) {
    pthread_mutex_lock(&seen.mutex);
    if (user_data != &context_marker) ++failures;
    seen.status = status;
    seen.zero_record = zero_record;
    seen.text_null = text == NULL;
    /* The text is copied into the fixed buffer (cut at 63 bytes), so the checks never keep the
       callback's pointer. */
    snprintf(seen.text, sizeof(seen.text), "%s", text ? text : "");
    ++seen.calls;
    pthread_cond_broadcast(&seen.cond);
    pthread_mutex_unlock(&seen.mutex);
}

static int all_zero(const void* p, size_t n) {
    const unsigned char* b = p;
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return 0;
    return 1;
}

static void on_status(IpcStatus s, void* u) {
    record(s, 1, NULL, u);
}
static void on_daemon(DaemonStatus s, void* u) {
    record(s, 1, NULL, u);
}
static void on_text(IpcStatus s, const char* t, void* u) {
    record(s, 1, t, u);
}
static void on_settings(IpcStatus s, AppSettings r, void* u) {
    record(s, all_zero(&r, sizeof r), NULL, u);
}
static void on_stats(IpcStatus s, LoxoStats r, void* u) {
    /* zero_record is 0 only when the stats match what main scripts: on, with bytes_sent 2. */
    record(s, r.loxo_is_on && r.bytes_sent == 2 ? 0 : 1, NULL, u);
}

/* Waits until `n` callbacks have run in total (5 s safety net). */
static int wait_calls(int n) {
    struct timespec until;
    /* CLOCK_REALTIME because pthread_cond_timedwait measures its deadline on that clock by
       default. */
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 5;
    pthread_mutex_lock(&seen.mutex);
    while (seen.calls < n)
        if (pthread_cond_timedwait(&seen.cond, &seen.mutex, &until) != 0) break;
    int ok = seen.calls >= n;
    pthread_mutex_unlock(&seen.mutex);
    return ok;
}

static int read_exact(int fd, char* out, size_t n) {
    while (n > 0) {
        struct pollfd p = {fd, POLLIN, 0};
        /* Each wait is capped at 5 s, so a silent client makes the test fail instead of hang. */
        if (poll(&p, 1, 5000) != 1) return 0;
        ssize_t got = read(fd, out, n);
        if (got <= 0) return 0;
        out += got;
        n -= (size_t)got;
    }
    return 1;
}

/* Reads one request frame and returns its id (0 when none came). */
static unsigned long long read_request_id(int fd) {
    unsigned char header[4];
    char payload[1024];
    if (!read_exact(fd, (char*)header, 4)) return 0;
    /* The length is little-endian: header bytes 10 00 00 00 give 16. */
    uint32_t len = header[0] | header[1] << 8 | header[2] << 16 | (uint32_t)header[3] << 24;
    /* At most 1023 bytes, leaving room for the terminator sscanf needs. */
    if (len >= sizeof payload || !read_exact(fd, payload, len)) return 0;
    payload[len] = 0;
    unsigned long long id = 0;
    /* Only an id that opens the object is read; any other layout gives 0. */
    if (sscanf(payload, "{\"id\":%llu", &id) != 1) return 0;
    return id;
}

static void answer(int fd, unsigned long long id, const char* response) {
    char body[512];
    int len = snprintf(body, sizeof body, "{\"id\":%llu,\"response\":%s}", id, response);
    /* The same little-endian layout read_request_id decodes, with the top two bytes left zero. */
    unsigned char header[4] = {(unsigned char)len, (unsigned char)(len >> 8), 0, 0};
    CHECK(send(fd, header, 4, MSG_NOSIGNAL) == 4);
    CHECK(send(fd, body, (size_t)len, MSG_NOSIGNAL) == len);
}

int main(void) {
    /* The directory does not exist, so create must fail with no server to reach. */
    setenv("LOXO_SOCKET_PATH", "/tmp/loxo-c-test-missing/loxo_service", 1);
    CHECK(ipc_create() == NULL);

    char dir[] = "/tmp/loxo-c-test-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    struct sockaddr_un addr = {0};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/loxo_service", dir);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 4) != 0)
        return 1;
    setenv("LOXO_SOCKET_PATH", addr.sun_path, 1);

    IpcClientHandle* client = ipc_create();
    CHECK(client != NULL);
    if (!client) return 1;
    /* The backlog holds the client's connection until it is accepted here. */
    int peer = accept(listener, NULL, NULL);

    ipc_set_status_callback(client, on_daemon, &context_marker);
    /* Setting the status callback is the first request the client sends, so its id is 1. */
    unsigned long long id = read_request_id(peer);
    CHECK(id == 1);
    answer(peer, id, "{\"status\":\"Connected\"}");
    CHECK(wait_calls(1) && seen.status == DAEMON_STATUS_CONNECTED);

    ipc_get_settings(client, on_settings, &context_marker);
    answer(peer, read_request_id(peer), "{\"ipc_status\":\"storage_error\"}");
    /* An error status with no settings record must reach the callback as an all-zero record. */
    CHECK(wait_calls(2) && seen.status == IPC_STATUS_STORAGE_ERROR && seen.zero_record);

    ipc_get_devices(client, on_text, &context_marker);
    answer(peer, read_request_id(peer), "{\"string\":\"[]\"}");
    CHECK(wait_calls(3) && seen.status == IPC_STATUS_SUCCESS && strcmp(seen.text, "[]") == 0);

    ipc_get_network_info(client, on_text, &context_marker);
    answer(peer, read_request_id(peer), "{\"ipc_status\":\"success\"}");
    /* A success with no string must arrive as a null text, not an empty one. */
    CHECK(wait_calls(4) && seen.status == IPC_STATUS_SUCCESS && seen.text_null);

    /* A null callback: answered, nothing called; the next answer proves it passed. */
    ipc_connect(client, NULL, &context_marker);
    answer(peer, read_request_id(peer), "{\"ipc_status\":\"success\"}");
    /* The count is still 4 here, so wait_calls(5) below passes only once the stats answer arrives. */
    ipc_get_stats(client, on_stats, &context_marker);
    answer(peer, read_request_id(peer),
           "{\"stats\":{\"loxo_is_on\":true,\"time_since_handshake\":1,\"bytes_sent\":2,"
           "\"bytes_received\":3,\"estimated_latency_ms\":4,\"estimated_loss\":0.5}}");
    CHECK(wait_calls(5) && seen.status == IPC_STATUS_SUCCESS && !seen.zero_record);

    /* A mode that names nothing is refused on this thread and never sent. */
    ipc_set_mode(client, 99, on_status, &context_marker);
    /* No wait is needed because the refusal runs the callback before ipc_set_mode returns, making
       it the sixth call. */
    CHECK(seen.calls == 6 && seen.status == IPC_STATUS_CRITICAL_ERROR);
    ipc_set_mode(client, OPERATION_MODE_LOXO, on_status, &context_marker);
    /* Ids 1 to 6 went to the status, settings, devices, network, connect and stats requests; the
       refused mode used none, so this request gets 7. */
    CHECK(read_request_id(peer) == 7);

    ipc_dispose(client);
    close(peer);
    close(listener);
    unlink(addr.sun_path);
    rmdir(dir);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
