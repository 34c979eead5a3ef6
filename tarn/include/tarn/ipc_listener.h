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
//
// Failures that pass do not end it. A connection aborted before it was taken, or an
// interrupted call, is tried again at once. When descriptors or memory run out
// (EMFILE, ENFILE, ENOBUFS, ENOMEM), accepting pauses for kPauseMs on the pause timer
// (a timer descriptor made with the listener, since none can be made by then) and
// goes on; the rest of the program runs meanwhile.
class AcceptOp {
  public:
    static constexpr long kPauseMs = 100;

    AcceptOp(SysSock& listener, SysSock& pause_timer) noexcept
        : sock_(&listener), pause_(&pause_timer) {}
    Poll<Result<SysSock>> poll(Context& cx);

  private:
    SysSock* sock_;
    SysSock* pause_;
    bool pausing_ = false;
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
    AcceptOp accept() noexcept { return AcceptOp(sock_, pause_timer_); }

    // Removes the socket file, unless another listener has taken the path since.
    // Closing the listener leaves the file.
    void remove_socket_file() const noexcept;

  private:
    IpcListener(SysSock sock, SysSock pause_timer, std::string path, dev_t dev, ino_t ino) noexcept
        : sock_(std::move(sock)),
          pause_timer_(std::move(pause_timer)),
          path_(std::move(path)),
          dev_(dev),
          ino_(ino) {}

    SysSock sock_;
    SysSock pause_timer_;
    std::string path_;
    // Identity of the socket file this listener made.
    dev_t dev_;
    ino_t ino_;
};

}  // namespace tarn
