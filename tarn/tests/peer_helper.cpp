// A peer for the peer-check tests. `peer <socket> <mode> [program]`:
//   stay       connect to the local socket <socket>, then wait until the other side
//              closes;
//   leave      connect, then exit at once;
//   fork-exec  connect, fork: the child keeps the socket until the other side closes,
//              the parent runs `<program> fd:<n> hold` on the same socket;
//   fork-leave connect, fork: the child keeps the socket until the other side closes,
//              the parent exits at once;
//   hold       <socket> is "fd:<n>", a connected socket inherited: wait on it;
//   idle       connect nowhere; wait until killed.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tarn/testing/unix_address.h"

namespace {

int connect_to(const char* path, int flags) {
    const auto addr = tarn::test::unix_address(path);
    if (!addr) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | flags, 0);
    if (fd < 0 || ::connect(fd, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0) return -1;
    return fd;
}

int wait_for_close(int fd) {
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string_view mode = argv[2];
    if (mode == "idle") {
        for (;;) ::pause();
    }
    if (mode == "hold") {
        if (std::strncmp(argv[1], "fd:", 3) != 0) return 2;
        return wait_for_close(std::atoi(argv[1] + 3));
    }
    const bool forks = mode == "fork-exec" || mode == "fork-leave";
    // A socket to be run on by another program must outlive exec.
    int fd = connect_to(argv[1], mode == "fork-exec" ? 0 : SOCK_CLOEXEC);
    if (fd < 0) return 1;
    if (mode == "leave") return 0;
    if (!forks) return wait_for_close(fd);

    pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) return wait_for_close(fd);
    if (mode == "fork-leave") return 0;
    if (argc != 4) return 2;
    std::string socket_arg = "fd:" + std::to_string(fd);
    char hold[] = "hold";
    char* args[] = {argv[3], socket_arg.data(), hold, nullptr};
    ::execv(argv[3], args);
    return 1;
}
