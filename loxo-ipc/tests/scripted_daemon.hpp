// A daemon stand-in driven step by step by a test: a listening socket at a private
// path (exported through LOXO_SOCKET_PATH) and frame helpers for the accepted peer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "loxo/proto/request.hpp"
#include "loxo/testing/frames.hpp"

namespace loxo::test {

// An owned descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int get() const noexcept { return fd_; }
    void reset() noexcept;

  private:
    int fd_ = -1;
};

class ScriptedDaemon {
  public:
    // Listens (backlog `backlog`) and points LOXO_SOCKET_PATH at the socket.
    explicit ScriptedDaemon(int backlog = 16);
    ~ScriptedDaemon();
    ScriptedDaemon(const ScriptedDaemon&) = delete;
    ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

    const std::string& path() const noexcept { return path_; }
    int listener() const noexcept { return listener_.get(); }

    // Accepts the next client; fails the test after a few seconds.
    Fd accept();

  private:
    std::string dir_;
    std::string path_;
    Fd listener_;
};

// The next request; fails the test when it does not parse.
IpcRequestWrapper read_request(int fd);
// True once the peer has closed its end (end of stream within a few seconds).
bool wait_for_eof(int fd);

// One daemon message as JSON.
std::string message(std::uint64_t id, std::string_view response_json);

}  // namespace loxo::test
