// `IpcListener`: the serving side of the local stream sockets of ipc_socket.h.
//
//   auto listener = IpcListener::bind("loxo_service");   // "/tmp/loxo_service"
//   for (;;) { auto conn = co_await listener->accept(); ... }
//
// The socket file is made safely: bound inside a fresh private directory next to the
// final path, given its mode there, then renamed into place. Whatever sat at the
// path before (a stale socket, a planted link) is replaced, never followed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

// One accept on a listener: a connected, non-blocking, close-on-exec socket.
class AcceptOp {
  public:
    explicit AcceptOp(SysSock& listener) noexcept : sock_(&listener) {}
    Poll<Result<SysSock>> poll(Context& cx);

  private:
    SysSock* sock_;
};

class IpcListener {
  public:
    // Mode of the socket file: owner and others may read and write, group nothing.
    static constexpr mode_t kSocketMode = 0606;
    static constexpr int kBacklog = 128;

    // Listens on "/tmp/" + name.
    static Result<IpcListener> bind(std::string_view name);
    // Listens on a full path.
    static Result<IpcListener> bind_path(std::string path);

    IpcListener(IpcListener&&) noexcept = default;
    IpcListener& operator=(IpcListener&&) noexcept = default;

    const std::string& path() const noexcept { return path_; }
    SysSock& socket() noexcept { return sock_; }

    // Await inside a task on the runtime; the listener must stay in place meanwhile.
    AcceptOp accept() noexcept { return AcceptOp(sock_); }

    // Removes the socket file, unless another listener has taken the path since.
    // Closing the listener leaves the file.
    void remove_socket_file() const noexcept;

  private:
    IpcListener(SysSock sock, std::string path, dev_t dev, ino_t ino) noexcept
        : sock_(std::move(sock)), path_(std::move(path)), dev_(dev), ino_(ino) {}

    SysSock sock_;
    std::string path_;
    // Identity of the socket file this listener made.
    dev_t dev_;
    ino_t ino_;
};

}  // namespace tarn
