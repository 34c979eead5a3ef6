// A peer for the peer-check tests. `peer <socket> <mode> [argument]`:
//   stay         connect to the local socket <socket>, then wait until the other side
//                closes;
//   say          connect, wait for a byte from the other side, write one frame whose
//                payload is <argument>, then wait until the other side closes;
//   leave        connect, then exit at once;
//   fork-exec    connect, fork: the child writes the frame "from the child" and keeps
//                the socket until the other side closes; the parent runs
//                `<argument> fd:<n> hold` on the same socket;
//   fork-leave   connect, fork: the child keeps the socket until the other side
//                closes, the parent exits at once;
//   say-leave    connect, wait for a byte from the other side, write one frame whose
//                payload is <argument>, then exit at once;
//   say-close    connect, wait for a byte, write the frame "closing", close the
//                socket, then wait until killed;
//   exec-later   connect, write the frame "signed", wait for a byte from the other
//                side, then run `<argument> fd:<n> speak` on the same socket;
//   hold         <socket> is "fd:<n>", a connected socket inherited: wait on it;
//   speak        <socket> is "fd:<n>": write the frame "after exec" on it, then wait
//                until the other side closes;
//   idle         connect nowhere; wait until killed;
//   send-away    connect, send a copy of the socket over the inherited socket
//                <argument> ("fd:<n>"), write the frame "signed", then wait until the
//                other side closes;
//   give-away    connect, send the socket over <argument> ("fd:<n>") and close it,
//                then wait until killed;
//   thread-table connect; a thread with a descriptor table of its own keeps the
//                socket, which the main thread closes; wait until the other side
//                closes;
//   threads      connect, start a second thread, wait until the other side closes;
//   leader-exits a second thread connects and waits until the other side closes; the
//                main thread exits;
//   userns       enter a user namespace of its own (else exit with 3), then as stay;
//   anon-code    map executable memory without a file, then as stay;
//   load         load the library <argument> (dlopen), then as stay;
//   crowd        connect <argument> times, then wait until killed;
//   flux         map the file <argument> executable and keep splitting and joining
//                that mapping, then as stay.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "descriptor_passing.h"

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

bool write_frame(int fd, std::string_view payload) {
    std::string frame(4, '\0');
    for (size_t i = 0; i < 4; ++i) frame[i] = static_cast<char>(payload.size() >> (8 * i));
    frame += payload;
    return ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
}

int inherited(const char* arg) {
    return std::strncmp(arg, "fd:", 3) == 0 ? std::atoi(arg + 3) : -1;
}

// Flips the middle page of a three-page executable mapping of `path` between
// executable and not, so that the mapping keeps splitting and joining again.
bool start_flux(const char* path) {
    int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* at = ::mmap(nullptr, 3 * page, PROT_READ | PROT_EXEC, MAP_PRIVATE, file, 0);
    ::close(file);
    if (at == MAP_FAILED) return false;
    std::thread([middle = static_cast<char*>(at) + page, page] {
        for (;;) {
            ::mprotect(middle, page, PROT_READ);
            ::mprotect(middle, page, PROT_READ | PROT_EXEC);
        }
    }).detach();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string_view mode = argv[2];
    const char* argument = argc > 3 ? argv[3] : "";
    if (mode == "idle") {
        for (;;) ::pause();
    }
    if (mode == "hold" || mode.starts_with("speak")) {
        const int fd = inherited(argv[1]);
        if (fd < 0) return 2;
        if (mode.starts_with("speak") && !write_frame(fd, "after exec")) return 1;
        return mode == "speak-leave" ? 0 : wait_for_close(fd);
    }
    if (mode == "userns" && ::unshare(CLONE_NEWUSER) != 0) return 3;
    if (mode == "anon-code") {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* code =
            ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code == MAP_FAILED) return 1;
        static_cast<unsigned char*>(code)[0] = 0xc3;  // a return, all the code there is
        if (::mprotect(code, page, PROT_READ | PROT_EXEC) != 0) return 1;
    }
    if (mode == "flux" && !start_flux(argument)) return 1;
    if (mode == "load" && ::dlopen(argument, RTLD_NOW) == nullptr) return 1;
    if (mode == "crowd") {
        for (int i = std::atoi(argument); i > 0; --i)
            if (connect_to(argv[1], SOCK_CLOEXEC) < 0) return 1;
        for (;;) ::pause();
    }
    if (mode == "leader-exits") {
        std::thread([path = argv[1]] {
            int fd = connect_to(path, SOCK_CLOEXEC);
            std::_Exit(fd < 0 ? 1 : wait_for_close(fd));
        }).detach();
        ::syscall(SYS_exit, 0);  // this thread alone
    }

    const bool forks = mode == "fork-exec" || mode == "fork-leave";
    const bool execs = mode == "fork-exec" || mode.starts_with("exec-later");
    // A socket to be run on by another program must outlive exec.
    int fd = connect_to(argv[1], execs ? 0 : SOCK_CLOEXEC);
    if (fd < 0) return 1;
    if (mode == "leave") return 0;
    if (mode == "say" || mode == "say-leave") {
        char byte;
        if (::read(fd, &byte, 1) != 1 || !write_frame(fd, argument)) return 1;
        return mode == "say-leave" ? 0 : wait_for_close(fd);
    }
    if (mode == "say-close") {
        char byte;
        if (::read(fd, &byte, 1) != 1 || !write_frame(fd, "closing")) return 1;
        ::close(fd);
        for (;;) ::pause();
    }
    if (mode.starts_with("exec-later")) {
        char byte;
        if (!write_frame(fd, "signed") || ::read(fd, &byte, 1) != 1) return 1;
        // What comes before the exec fills the records a watch of the main thread keeps.
        if (mode == "exec-later-renamed")
            for (int i = 0; i < 400; ++i) ::prctl(PR_SET_NAME, i % 2 ? "peer-a" : "peer-b");
        if (mode == "exec-later-threads")
            for (int i = 0; i < 300; ++i) std::thread([] {}).join();
        std::string socket_arg = "fd:" + std::to_string(fd);
        char speak[] = "speak-leave";
        if (mode != "exec-later-leave") speak[5] = '\0';
        char* args[] = {argv[3], socket_arg.data(), speak, nullptr};
        // From another thread the exec ends the main one, which keeps the process's id.
        if (mode == "exec-later-thread") std::thread([&] { ::execv(argv[3], args); }).join();
        ::execv(argv[3], args);
        return 1;
    }
    if (mode == "send-away") {
        if (!tarn::test::send_descriptor(inherited(argument), fd) || !write_frame(fd, "signed"))
            return 1;
        return wait_for_close(fd);
    }
    if (mode == "give-away") {
        if (!tarn::test::send_descriptor(inherited(argument), fd)) return 1;
        ::close(fd);
        for (;;) ::pause();
    }
    if (mode == "thread-table") {
        std::atomic<bool> unshared{false};
        std::thread keeper([&] {
            if (::unshare(CLONE_FILES) != 0) std::_Exit(1);
            unshared = true;
            std::_Exit(wait_for_close(fd));
        });
        while (!unshared) std::this_thread::yield();
        ::close(fd);
        keeper.join();
    }
    if (mode == "threads") {
        std::thread([] {
            for (;;) ::pause();
        }).detach();
    }
    if (!forks) return wait_for_close(fd);

    pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        if (mode == "fork-exec" && !write_frame(fd, "from the child")) return 1;
        return wait_for_close(fd);
    }
    if (mode == "fork-leave") return 0;
    if (argc != 4) return 2;
    std::string socket_arg = "fd:" + std::to_string(fd);
    char hold[] = "hold";
    char* args[] = {argv[3], socket_arg.data(), hold, nullptr};
    ::execv(argv[3], args);
    return 1;
}
