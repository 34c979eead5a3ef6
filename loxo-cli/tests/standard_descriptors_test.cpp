// loxo-cli started with standard streams closed, as `loxo-cli connect >&-` starts it:
// its daemon socket must not become standard output and take the printed answer.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "cli_test_support.hpp"
#include "loxo/testing/frames.hpp"
#include "tarn/testing/unix_address.h"

namespace loxo_test {
namespace {

using namespace std::chrono_literals;

// `name` labels the trace, and `redirection` is appended to the shell command that starts
// loxo-cli.
struct ClosedStreamCase {
    const char* name;
    const char* redirection;  // in the shell's words
};

class ClosedStandardStreams : public PrivateSocketTest {};

// The daemon's side: one connection, one request, its answer, then everything else
// the client writes before it closes.
std::string serve_one_connect(int listener, std::string* request) {
    // Gives up after 10 seconds. Returning a reason in place of `rest` makes the test's
    // empty-`rest` check fail and show why.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return "no connection";
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return "accept failed";
    std::string rest;
    // After the first frame it answers with id 1 and then gathers every further byte until end of
    // file, an error or 10 seconds of silence. Any bytes here mean the client wrote more than its
    // request, for example its printed answer if the socket had taken descriptor 1.
    if (auto got = loxo::test::read_frame(fd)) {
        *request = *got;
        loxo::test::write_frame(fd, "{\"id\":1,\"response\":{\"ipc_status\":\"success\"}}");
        char buf[4096];
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 10000) != 1) break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            rest.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return rest;
}

TEST_F(ClosedStandardStreams, NothingButTheRequestReachesTheDaemon) {
    const ClosedStreamCase cases[] = {
        {"standard output closed", ">&-"},
        {"standard input and output closed", "<&- >&-"},
        {"all three closed", "<&- >&- 2>&-"},
    };
    for (const ClosedStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the socket file left by the previous case, so bind can succeed again on the same
        // path.
        std::filesystem::remove(socket_);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto addr = tarn::test::unix_address(socket_);
        ASSERT_TRUE(addr);
        ASSERT_EQ(::bind(listener, tarn::test::as_sockaddr(*addr), sizeof *addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        std::string request, rest;
        // The fake daemon runs on its own thread because `run` blocks until loxo-cli exits.
        std::thread daemon([&] { rest = serve_one_connect(listener, &request); });

        // With `sh -c`, the word after the script becomes "$0", here the loxo-cli path. `exec`
        // replaces the shell, so loxo-cli itself starts with the closed descriptors.
        const std::string command = std::string("exec \"$0\" connect ") + c.redirection;
        const Outcome outcome = run({"/bin/sh", "-c", command, LOXO_CLI_PATH}, env());
        // Joined before the listener is closed, because the thread may still be polling or
        // accepting on it.
        daemon.join();
        ::close(listener);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(request, "{\"id\":1,\"request\":\"connect\"}");
        // An empty `rest` means nothing but the one request reached the socket.
        EXPECT_EQ(rest, "");
    }
}

}  // namespace
}  // namespace loxo_test
