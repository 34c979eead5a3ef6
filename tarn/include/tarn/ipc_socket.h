// `IpcSocket`: framed, non-blocking local stream sockets driven by tasks.
//
// Frame: 4-byte little-endian payload length, then the payload. Every operation but
// connect is a pollable bound to a borrowed SysSock and borrowed buffers; await it in
// a task running on the runtime that owns the socket.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"
#include "tarn/waker.h"

namespace tarn {

// One read (0 at end of stream).
class ReadOp {
  public:
    ReadOp(SysSock& sock, std::span<uint8_t> buf) noexcept : sock_(&sock), buf_(buf) {}
    Poll<Result<size_t>> poll(Context& cx);

  private:
    SysSock* sock_;
    std::span<uint8_t> buf_;
};

// One write.
class WriteOp {
  public:
    WriteOp(SysSock& sock, std::span<const uint8_t> bytes) noexcept : sock_(&sock), bytes_(bytes) {}
    Poll<Result<size_t>> poll(Context& cx);

  private:
    SysSock* sock_;
    std::span<const uint8_t> bytes_;
};

// Fills the whole buffer; the stream ending first fails with Errc::unexpected_eof.
class ReadAllOp {
  public:
    ReadAllOp(SysSock& sock, std::span<uint8_t> buf) noexcept : sock_(&sock), buf_(buf) {}
    Poll<Result<void>> poll(Context& cx);

  private:
    SysSock* sock_;
    std::span<uint8_t> buf_;
    size_t done_ = 0;
};

// Writes every byte.
class WriteAllOp {
  public:
    WriteAllOp(SysSock& sock, std::span<const uint8_t> bytes) noexcept
        : sock_(&sock), bytes_(bytes) {}
    Poll<Result<void>> poll(Context& cx);

  private:
    SysSock* sock_;
    std::span<const uint8_t> bytes_;
    size_t done_ = 0;
};

// Writes one frame.
class SendOp {
  public:
    SendOp(SysSock& sock, std::span<const uint8_t> payload) noexcept;
    Poll<Result<void>> poll(Context& cx);

  private:
    SysSock* sock_;
    std::span<const uint8_t> payload_;
    uint8_t header_[4];
    size_t done_ = 0;  // bytes of header + payload written
    bool started_ = false;
};

// Reads one frame into the buffer; the result is the payload bytes stored. A payload
// longer than the buffer fills it and the rest of the frame is read and discarded.
// Once it has finished (either way), polling it again receives the next frame; an
// unfinished receive that is left alone keeps its place inside the frame.
class RecvOp {
  public:
    RecvOp(SysSock& sock, std::span<uint8_t> buf) noexcept : sock_(&sock), buf_(buf) {}
    Poll<Result<size_t>> poll(Context& cx);
    // True once some byte of the current frame has been read.
    bool in_frame() const noexcept { return phase_ != Phase::Length || done_ != 0; }

  private:
    enum class Phase { Length, Payload, Discard };
    Poll<Result<size_t>> finish(Result<size_t> r) noexcept;

    SysSock* sock_;
    std::span<uint8_t> buf_;
    Phase phase_ = Phase::Length;
    uint8_t header_[4] = {};
    size_t done_ = 0;       // bytes of the current phase read so far
    size_t stored_ = 0;     // payload bytes that go into the buffer
    uint64_t discard_ = 0;  // payload bytes left to throw away
};

struct IpcSocket {
    // Connects to the service socket "/tmp/" + name (close-on-exec, non-blocking after
    // the connect). Nothing suspends; run it on the runtime with block_on.
    static Task<Result<SysSock>> connect(std::string name);
    // The same, done on the calling thread.
    static Result<SysSock> connect_now(std::string_view name);

    static ReadOp read(SysSock& s, std::span<uint8_t> buf) noexcept { return {s, buf}; }
    static ReadAllOp read_all(SysSock& s, std::span<uint8_t> buf) noexcept { return {s, buf}; }
    static WriteOp write(SysSock& s, std::span<const uint8_t> b) noexcept { return {s, b}; }
    static WriteAllOp write_all(SysSock& s, std::span<const uint8_t> b) noexcept { return {s, b}; }
    static SendOp send(SysSock& s, std::span<const uint8_t> payload) noexcept {
        return {s, payload};
    }
    static SendOp send(SysSock& s, std::string_view payload) noexcept {
        return {s, {reinterpret_cast<const uint8_t*>(payload.data()), payload.size()}};
    }
    static RecvOp recv(SysSock& s, std::span<uint8_t> buf) noexcept { return {s, buf}; }
};

}  // namespace tarn
