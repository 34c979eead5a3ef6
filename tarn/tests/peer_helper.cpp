// A peer for the peer-check tests: connects to the local socket named by its first
// argument; then, with "stay", waits until the other side closes, with "leave", exits
// at once.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof(addr.sun_path)) return 2;
    std::strcpy(addr.sun_path, argv[1]);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    if (std::string_view(argv[2]) == "leave") return 0;
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}
