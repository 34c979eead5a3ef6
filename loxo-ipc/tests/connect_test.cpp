// Connecting to the daemon: a full backlog is waited out while the daemon works it off
// (client_test has the deadline), and a link
// at the socket path is followed only when root or this user made it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loxo/client.hpp"
#include "loxo/testing/child_process.hpp"
#include "scripted_daemon.hpp"
#include "tarn/testing/unix_address.h"

namespace loxo::test {
namespace {

// Connects without waiting until the listener's backlog refuses; the connections
// that got in are kept.
std::vector<Fd> fill_backlog(const std::string& path) {
    std::vector<Fd> waiting;
    const auto addr = tarn::test::unix_address(path);
    if (!addr) {
        ADD_FAILURE() << "no socket address for " << path;
        return waiting;
    }
    for (;;) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), tarn::test::as_sockaddr(*addr), sizeof *addr) != 0) {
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
    std::string not_run;  // the cases that cannot run here
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(link);
        ASSERT_EQ(::symlink(daemon.path().c_str(), link.c_str()), 0);
        if (::lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
            not_run += std::string(not_run.empty() ? "" : ", ") + c.name + " (cannot give a " +
                       "link to user " + std::to_string(c.owner) + " here)";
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
    if (!not_run.empty()) GTEST_SKIP() << "not run: " << not_run;
}

// The client's trust decisions as the real setup has them: a client of an ordinary
// user, a daemon of root. The client runs as a user of its own, so that root, this
// user and another user are three different owners, of the daemon's socket and of a
// link at the socket's path.
TEST(ConnectTest, TrustsTheDaemonAndALinkOnlyFromRootOrTheClientsUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the sides as different users";
    constexpr uid_t kRoot = 0, kClient = 64123, kOther = 65534;
    struct Owner {
        const char* name;
        uid_t uid;
        bool trusted;
    };
    const Owner owners[] = {{"root", kRoot, true},
                            {"the client's user", kClient, true},
                            {"another user", kOther, false}};

    char tmpl[] = "/tmp/loxo-trust-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::filesystem::path dir = tmpl;
    ::chmod(dir.c_str(), 0777);  // each user's daemon makes its socket here
    // The probe is run from here, where every user may run it.
    const std::filesystem::path probe = dir / "trust-probe";
    std::filesystem::copy_file(LOXO_TRUST_PROBE, probe);
    ::chmod(probe.c_str(), 0755);
    auto as_user = [&](uid_t uid, std::vector<std::string> args) {
        const std::string id = std::to_string(uid);
        // The new user does not clear the order to end with this test.
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + id,    "--regid=" + id,
                                         "--clear-groups",   "--pdeathsig=keep", probe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };

    for (const Owner& daemon_owner : owners) {
        const std::string socket = (dir / ("service-" + std::to_string(daemon_owner.uid))).string();
        ChildProcess daemon(as_user(daemon_owner.uid, {"listen", socket}));
        const auto ready = daemon.read_line(std::chrono::seconds(10));
        ASSERT_EQ(ready, "listening") << "the daemon of " << daemon_owner.name << " did not listen";

        // No link (the socket itself), then a link at the path made by each owner.
        std::vector<const Owner*> link_owners = {nullptr};
        for (const Owner& o : owners) link_owners.push_back(&o);
        for (const Owner* link_owner : link_owners) {
            const std::string name =
                std::string("daemon of ") + daemon_owner.name + ", " +
                (link_owner ? std::string("link by ") + link_owner->name : std::string("no link"));
            SCOPED_TRACE(name);
            std::string path = socket;
            if (link_owner) {
                path = (dir / "link").string();
                std::filesystem::remove(path);
                ASSERT_EQ(::symlink(socket.c_str(), path.c_str()), 0);
                ASSERT_EQ(::lchown(path.c_str(), link_owner->uid, link_owner->uid), 0);
            }
            const bool trusted = daemon_owner.trusted && (!link_owner || link_owner->trusted);
            const Outcome client = run(as_user(kClient, {"connect"}), {{"LOXO_SOCKET_PATH", path}});
            EXPECT_EQ(client.out, trusted ? "accepted\n" : "refused: Operation not permitted\n")
                << client.err;
            EXPECT_EQ(client.exit_status, trusted ? 0 : 1) << client.err;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace loxo::test
