// A program for the trust tests, run under the user each case needs:
//   trust_probe listen <path>   listens at <path> (any user may connect), prints
//                               "listening" and waits until killed;
//   trust_probe connect         makes a client of the daemon at LOXO_SOCKET_PATH and
//                               prints "accepted", or "refused: <error>".
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "loxo/client.hpp"
#include "tarn/testing/unix_address.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "listen") {
        const auto addr = tarn::test::unix_address(argv[2]);
        if (!addr) return 2;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, tarn::test::as_sockaddr(*addr), sizeof *addr) != 0 ||
            ::listen(fd, 16) != 0 || ::chmod(argv[2], 0666) != 0) {
            std::perror("listen");
            return 1;
        }
        std::puts("listening");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (argc == 2 && std::string_view(argv[1]) == "connect") {
        auto client = loxo::IpcClient::create();
        if (client) {
            std::puts("accepted");
        } else {
            std::printf("refused: %s\n", client.error().message().c_str());
        }
        std::fflush(stdout);
        // The client is not wanted beyond its creation; nothing waits for the daemon.
        std::_Exit(client ? 0 : 1);
    }
    return 2;
}
