#include "tarn/ipc_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ipc/unix/socket_dir.h"
#include "net/os/readiness.h"

namespace tarn {
namespace {

Result<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty()) return Unexpected(os_error(EINVAL));
    if (path.size() >= sizeof(addr.sun_path)) return Unexpected(os_error(ENAMETOOLONG));
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// A private directory (mode 0700) beside the final path, in which the socket file is
// made before it moves into place. Removed with whatever is still in it.
class StagingDir {
  public:
    static Result<StagingDir> create(const std::string& final_path) {
        const size_t slash = final_path.rfind('/');
        std::string dir = final_path.substr(0, slash == std::string::npos ? 0 : slash + 1);
        dir += ".XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) return Unexpected(last_os_error());
        return StagingDir(std::move(dir));
    }
    StagingDir(StagingDir&& other) noexcept
        : dir_(std::move(other.dir_)), socket_path_(std::move(other.socket_path_)) {
        other.dir_.clear();
    }
    StagingDir& operator=(StagingDir&&) = delete;
    ~StagingDir() {
        if (dir_.empty()) return;
        ::unlink(socket_path_.c_str());  // gone already once it has moved into place
        ::rmdir(dir_.c_str());
    }
    const std::string& socket_path() const noexcept { return socket_path_; }

  private:
    explicit StagingDir(std::string dir) : dir_(std::move(dir)), socket_path_(dir_ + "/s") {}
    std::string dir_;
    std::string socket_path_;
};

enum class Passing { No, RetryNow, Pause };

Passing passing_failure(const std::error_code& err) {
    if (err.category() != std::system_category()) return Passing::No;
    switch (err.value()) {
        case ECONNABORTED:
        case EINTR:
        case EPROTO:
            return Passing::RetryNow;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return Passing::Pause;
        default:
            return Passing::No;
    }
}

Result<SysSock> pause_timer() {
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return Unexpected(last_os_error());
    return SysSock::from_raw_fd(fd);
}

Result<void> arm_pause(SysSock& timer) {
    itimerspec when{};
    when.it_value.tv_sec = AcceptOp::kPauseMs / 1000;
    when.it_value.tv_nsec = AcceptOp::kPauseMs % 1000 * 1'000'000;
    if (::timerfd_settime(timer.as_raw_fd(), 0, &when, nullptr) != 0)
        return Unexpected(last_os_error());
    return {};
}

}  // namespace

Poll<Result<SysSock>> AcceptOp::poll(Context& cx) {
    for (;;) {
        if (pausing_) {
            uint64_t expirations = 0;
            auto waited = detail::attempt_io<size_t>(*pause_, cx, Interest::Read, [&] {
                return pause_->read(
                    {reinterpret_cast<uint8_t*>(&expirations), sizeof(expirations)});
            });
            if (!waited) return std::nullopt;
            pausing_ = false;  // a failed wait only shortens the pause
        }
        auto accepted =
            detail::attempt_io<SysSock>(*sock_, cx, Interest::Read, [&]() -> Result<SysSock> {
                int fd =
                    ::accept4(sock_->as_raw_fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) return Unexpected(last_os_error());
                return SysSock::from_raw_fd(fd);
            });
        if (!accepted || *accepted) return accepted;
        switch (passing_failure(accepted->error())) {
            case Passing::No:
                return accepted;
            case Passing::RetryNow:
                continue;
            case Passing::Pause:
                if (auto armed = arm_pause(*pause_); !armed)
                    return Result<SysSock>(Unexpected(armed.error()));
                pausing_ = true;
        }
    }
}

Result<IpcListener> IpcListener::bind(std::string_view name) {
    std::string path(kSocketDir);
    path += name;
    return bind_path(std::move(path));
}

Result<IpcListener> IpcListener::bind_path(std::string path) {
    if (auto final_addr = unix_address(path); !final_addr) return Unexpected(final_addr.error());
    auto staging = StagingDir::create(path);
    if (!staging) return Unexpected(staging.error());
    auto addr = unix_address(staging->socket_path());
    if (!addr) return Unexpected(addr.error());

    auto timer = pause_timer();
    if (!timer) return Unexpected(timer.error());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Unexpected(last_os_error());
    SysSock sock = SysSock::from_raw_fd(fd);
    // Accepted sockets inherit it: every byte a client writes carries its sender's
    // credentials from the first on, for a PeerGuard to hold the connection to its
    // checked process.
    const int pass_credentials = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &pass_credentials, sizeof(pass_credentials)) != 0)
        return Unexpected(last_os_error());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0)
        return Unexpected(last_os_error());
    // Nobody else can reach the file inside the private directory, so the mode is
    // set on the very file just bound.
    if (::chmod(staging->socket_path().c_str(), kSocketMode) != 0)
        return Unexpected(last_os_error());
    struct stat st {};
    if (::lstat(staging->socket_path().c_str(), &st) != 0) return Unexpected(last_os_error());
    if (::listen(fd, kBacklog) != 0) return Unexpected(last_os_error());
    // The name appears only now, already listening and with its mode; rename replaces a
    // stale file or a link at the path without following it.
    if (::rename(staging->socket_path().c_str(), path.c_str()) != 0)
        return Unexpected(last_os_error());
    return IpcListener(std::move(sock), std::move(*timer), std::move(path), st.st_dev, st.st_ino);
}

void IpcListener::remove_socket_file() const noexcept {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return;
    if (S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

}  // namespace tarn
