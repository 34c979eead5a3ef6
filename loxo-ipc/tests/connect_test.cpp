// Connecting to the daemon: a full backlog is waited out while the daemon works it off
// (client_test has the deadline), and a link
// at the socket path is followed only when root or this user made it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "loxo/client.hpp"
#include "scripted_daemon.hpp"

namespace loxo::test {
namespace {

// Connects without waiting until the listener's backlog refuses; the connections
// that got in are kept.
std::vector<Fd> fill_backlog(const std::string& path) {
    std::vector<Fd> waiting;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    for (;;) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            return waiting;
        }
        waiting.push_back(std::move(fd));
    }
}

// Takes every connection waiting in the backlog.
std::vector<Fd> drain_backlog(int listener) {
    std::vector<Fd> taken;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return taken;
        taken.emplace_back(fd);
    }
}

TEST(ConnectTest, AFullBacklogIsWaitedOutWhileTheDaemonWorksItOff) {
    ScriptedDaemon daemon(0);
    const int listener = daemon.listener();
    ASSERT_EQ(::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK), 0);
    std::vector<Fd> waiting = fill_backlog(daemon.path());
    std::vector<Fd> taken;
    // The daemon gets to its backlog a little later, well inside the deadline.
    std::thread daemon_side([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        taken = drain_backlog(listener);
    });
    auto client = IpcClient::create();
    daemon_side.join();
    EXPECT_TRUE(client) << client.error().message();
    EXPECT_FALSE(taken.empty());
}

struct LinkCase {
    const char* name;
    uid_t owner;
    bool accepted;
};

TEST(ConnectTest, ALinkAtTheSocketPathCountsOnlyFromRootOrThisUser) {
    ScriptedDaemon daemon;
    const std::string link = std::filesystem::path(daemon.path()).parent_path() / "link";
    const LinkCase cases[] = {
        {"made by this user", ::geteuid(), true},
        {"made by root", 0, true},
        {"made by another user", 65534, false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(link);
        ASSERT_EQ(::symlink(daemon.path().c_str(), link.c_str()), 0);
        if (::lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
            std::cerr << "cannot give a link to user " << c.owner << " here; case skipped\n";
            continue;
        }
        ::setenv("LOXO_SOCKET_PATH", link.c_str(), 1);
        auto client = IpcClient::create();
        EXPECT_EQ(bool(client), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(client.error(), std::errc::operation_not_permitted);
        }
    }
    ::setenv("LOXO_SOCKET_PATH", daemon.path().c_str(), 1);
}

}  // namespace
}  // namespace loxo::test
