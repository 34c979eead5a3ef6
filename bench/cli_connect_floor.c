/* The floor for a whole loxo-cli run: the least a program can do to ask the daemon
 * to connect and print its answer. Connects to $LOXO_SOCKET_PATH, writes one frame
 * (4-byte little-endian length, then the request's JSON), reads the answer frame
 * and prints it as one line. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int read_exactly(int fd, unsigned char* out, size_t n) {
    while (n > 0) {
        ssize_t got = read(fd, out, n);
        if (got <= 0) return -1;
        out += got;
        n -= (size_t)got;
    }
    return 0;
}

int main(void) {
    const char* path = getenv("LOXO_SOCKET_PATH");
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    if (path == NULL || strlen(path) >= sizeof addr.sun_path) return 2;
    strcpy(addr.sun_path, path);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return 1;

    static const char request[] = "{\"id\":1,\"request\":\"connect\"}";
    unsigned char frame[4 + sizeof request - 1];
    const uint32_t length = sizeof request - 1;
    for (int i = 0; i < 4; ++i) frame[i] = (unsigned char)(length >> (8 * i));
    memcpy(frame + 4, request, length);
    if (send(fd, frame, sizeof frame, MSG_NOSIGNAL) != (ssize_t)sizeof frame) return 1;

    /* Status pushes may come first; the answer carries id 1 and no "status". */
    static unsigned char answer[65536 + 1];
    for (;;) {
        unsigned char header[4];
        if (read_exactly(fd, header, 4) != 0) return 1;
        const uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | (uint32_t)header[3] << 24;
        if (n > 65536 || read_exactly(fd, answer, n) != 0) return 1;
        answer[n] = 0;
        if (strstr((const char*)answer, "\"status\"") == NULL) break;
    }
    printf("Command response: %s\n", (const char*)answer);
    close(fd);
    return 0;
}
