/*
 * Tests IpcListener, which binds a stream socket at a file path. The tests cover a connection that
 * arrives after the accept has suspended, the flags and file mode the listener gives, and how it
 * handles a stale file, a second listener, a symlink at the path and a failing bind. Each fixture
 * test gets a fresh directory from mkdtemp, so entries() sees any stray file a bind leaves, and
 * TearDown removes it.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

// A blocking client connection to `path`; -1 when the connect fails.
int connect_to(const std::string& path) {
    // A path too long for sun_path counts as a failed connect.
    const auto addr = unix_address(path);
    if (!addr) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, as_sockaddr(*addr), sizeof *addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

// Each test works in a directory of its own, so leftovers are visible.
struct ListenerTest : RuntimeFixture {
    fs::path dir;
    std::string path;

    void SetUp() override {
        RuntimeFixture::SetUp();
        std::string tmpl = "/tmp/tarn-listener-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so the string then holds the name of the created
        // directory.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = (dir / "service").string();
    }
    void TearDown() override {
        RuntimeFixture::TearDown();
        // Closing a listener keeps its socket file, so remove_all clears whatever the test left.
        fs::remove_all(dir);
    }
};

// Accepts one connection and sends it one frame.
Task<Result<void>> serve_one(IpcListener* listener, std::string payload) {
    Result<SysSock> conn = co_await listener->accept();
    if (!conn) co_return Unexpected(conn.error());
    co_return co_await IpcSocket::send(*conn, payload);
}

TEST_F(ListenerTest, AcceptsAConnectionThatArrivesLater) {
    auto listener = IpcListener::bind_path(path);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    std::optional<Result<void>> served;
    // The accept runs on its own thread so that it can suspend before the test thread connects.
    // The sleep only makes that order likely.
    std::thread server([&] { served = rt->block_on(serve_one(&*listener, "hi")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the accept suspend
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    char got[6] = {};
    EXPECT_EQ(::recv(fd, got, sizeof(got), MSG_WAITALL), 6);
    // A frame is a four-byte length followed by the payload: "hi" gives 02 00 00 00 'h' 'i', six
    // bytes, which MSG_WAITALL reads whole.
    EXPECT_EQ(std::string(got, 6), std::string("\x02\0\0\0hi", 6));
    server.join();
    ASSERT_TRUE(served && served->has_value());
    ::close(fd);
}

TEST_F(ListenerTest, AcceptedSocketsAreNonBlockingAndCloseOnExec) {
    auto listener = IpcListener::bind_path(path);
    ASSERT_TRUE(listener.has_value());
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    // The listener is passed as an argument rather than captured, because a lambda's captures are
    // not kept in the coroutine frame and this lambda is a temporary.
    auto accepted = rt->block_on([](IpcListener* l) -> Task<Result<SysSock>> {
        co_return co_await l->accept();
    }(&*listener));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(::fcntl(accepted->as_raw_fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(accepted->as_raw_fd(), F_GETFD) & FD_CLOEXEC);
    ::close(fd);
}

TEST_F(ListenerTest, SocketFileHasItsModeAndNothingIsLeftBeside) {
    // The mode must not depend on the umask: a restrictive one while binding.
    const mode_t previous = ::umask(0077);
    auto listener = IpcListener::bind_path(path);
    ::umask(previous);
    ASSERT_TRUE(listener.has_value());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Under umask 0077, a mode taken from the umask would be at most 0600, so 0606 shows that the
    // listener sets the mode itself.
    EXPECT_EQ(st.st_mode & 07777, 0606u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"service"});
    EXPECT_TRUE(IpcListener::bind_path(path).has_value());  // closing a listener keeps its file
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

TEST_F(ListenerTest, AStaleSocketFileNeverPreventsTheBind) {
    { ASSERT_TRUE(IpcListener::bind_path(path).has_value()); }  // closed: its file is stale
    ASSERT_EQ(connect_to(path), -1);
    auto listener = IpcListener::bind_path(path);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    int fd = connect_to(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_F(ListenerTest, ASecondBindTakesTheNameFromTheFirst) {
    auto first = IpcListener::bind_path(path);
    auto second = IpcListener::bind_path(path);
    ASSERT_TRUE(first.has_value() && second.has_value());
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    // The path now names the second socket, so the connection is queued only there. The first
    // socket is non-blocking and has nothing queued, so its accept fails with EAGAIN.
    EXPECT_EQ(::accept(first->socket().as_raw_fd(), nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN);
    int conn = ::accept(second->socket().as_raw_fd(), nullptr, nullptr);
    EXPECT_GE(conn, 0);
    ::close(conn);
    ::close(fd);
    // Only the listener that owns the name removes it.
    first->remove_socket_file();
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    second->remove_socket_file();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(ListenerTest, ALinkAtThePathIsReplacedNotFollowed) {
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    // The link points at a file with mode 0600 and content "keep". A bind that followed the link
    // would change that file, and the checks below rule this out.
    fs::create_symlink(victim, path);

    auto listener = IpcListener::bind_path(path);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string content;
    std::ifstream(victim) >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(ListenerTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string path;
        int err;
    };
    // An err of 0 only checks that the bind fails; the test does not pin the error for a directory
    // at the path.
    const Case cases[] = {
        {"missing directory", (dir / "absent" / "service").string(), ENOENT},
        {"path too long", (dir / std::string(120, 'x')).string(), ENAMETOOLONG},
        {"empty path", "", EINVAL},
        {"a directory at the path", dir.string(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = IpcListener::bind_path(c.path);
        ASSERT_FALSE(r.has_value());
        if (c.err != 0) {
            EXPECT_EQ(r.error(), os_error(c.err));
        }
        // No case may leave any file in the directory, not even a partly made socket.
        EXPECT_TRUE(entries(dir).empty());
    }
}

TEST(IpcListenerName, BindsUnderTmp) {
    // The process id keeps the name apart from other runs. This test has no fixture directory and
    // removes the file itself.
    const std::string name = "tarn-listener-" + std::to_string(::getpid());
    auto listener = IpcListener::bind(name);
    ASSERT_TRUE(listener.has_value());
    EXPECT_EQ(listener->path(), "/tmp/" + name);
    auto conn = IpcSocket::connect_now(name);
    EXPECT_TRUE(conn.has_value());
    listener->remove_socket_file();
    EXPECT_FALSE(fs::exists(fs::symlink_status(listener->path())));
}

}  // namespace
}  // namespace tarn::test
