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
#include <vector>

#include "tarn/peer_guard.h"
#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"
#include "tarn/waker.h"

namespace tarn {

// The frame's length field: 4 bytes, little-endian.
inline constexpr size_t kFrameHeaderSize = 4;

inline void encode_frame_length(uint32_t len, uint8_t* out) noexcept {
    for (size_t i = 0; i < kFrameHeaderSize; ++i) out[i] = static_cast<uint8_t>(len >> (8 * i));
}

inline uint32_t decode_frame_length(const uint8_t* in) noexcept {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// Appends one frame to `out` whose payload `append_payload(out)` writes in place, so
// that several frames can leave in one write. The payload must fit the length field.
template <class AppendPayload>
void append_frame(std::string& out, AppendPayload&& append_payload) {
    const size_t start = out.size();
    out.append(kFrameHeaderSize, '\0');
    append_payload(out);
    uint8_t header[kFrameHeaderSize];
    encode_frame_length(static_cast<uint32_t>(out.size() - start - kFrameHeaderSize), header);
    out.replace(start, kFrameHeaderSize, reinterpret_cast<const char*>(header), kFrameHeaderSize);
}

inline void append_frame(std::string& out, std::string_view payload) {
    append_frame(out, [&](std::string& s) { s += payload; });
}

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
    uint8_t header_[kFrameHeaderSize];
    size_t done_ = 0;  // bytes of header + payload written
    bool started_ = false;
};

// Reads one frame into the buffer; the result is the payload bytes stored. A payload
// longer than the buffer fills it and the rest of the frame is read and discarded.
// Once it has finished (either way), polling it again receives the next frame; an
// unfinished receive that is left alone keeps its place inside the frame.
//
// With growing storage instead of a fixed buffer, each payload goes into `storage`,
// resized to the payload (at most `limit` bytes, the rest discarded as above), and
// while the receive waits for a new frame to begin, the storage and the socket's
// read-ahead are given back: an idle connection holds no buffer at all.
//
// With a guard, every byte must come from the guarded process: a chunk of another
// process, or the process's exit, ends the receive with the guard's error (see
// peer_guard.h), and the connection is to be closed.
class RecvOp {
  public:
    RecvOp(SysSock& sock, std::span<uint8_t> buf) noexcept : sock_(&sock), buf_(buf) {}
    RecvOp(SysSock& sock, std::vector<uint8_t>& storage, size_t limit,
           PeerGuard* guard = nullptr) noexcept
        : sock_(&sock), storage_(&storage), limit_(limit), guard_(guard) {}
    Poll<Result<size_t>> poll(Context& cx);
    // True once some byte of the current frame has been read.
    bool in_frame() const noexcept { return phase_ != Phase::Length || done_ != 0; }

  private:
    enum class Phase { Length, Payload, Discard };
    Poll<Result<size_t>> finish(Result<size_t> r) noexcept;
    void release_idle_buffers() noexcept;

    SysSock* sock_;
    std::span<uint8_t> buf_;
    std::vector<uint8_t>* storage_ = nullptr;  // growing storage, when given
    size_t limit_ = 0;                         // its largest size
    PeerGuard* guard_ = nullptr;               // whose bytes alone are taken, when given
    Phase phase_ = Phase::Length;
    uint8_t header_[kFrameHeaderSize] = {};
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
    static RecvOp recv(SysSock& s, std::vector<uint8_t>& storage, size_t limit) noexcept {
        return {s, storage, limit};
    }
    // Takes only what the guarded process sends; the guard must outlive the receive.
    static RecvOp recv(SysSock& s, std::vector<uint8_t>& storage, size_t limit,
                       PeerGuard& guard) noexcept {
        return {s, storage, limit, &guard};
    }
};

}  // namespace tarn
