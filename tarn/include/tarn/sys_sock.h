// `SysSock`: an owned socket descriptor with its readiness record `TaskContext`,
// through which the runtime's event queue resumes a task waiting on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>

#include "tarn/result.h"
#include "tarn/waker.h"

namespace tarn {

class Tarn;
class PeerGuard;

// The direction of a readiness registration.
enum class Interest : uint32_t { Read, Write };

// Readiness of one socket: nothing registered, interest registered (with the waiting
// task's waker), or the event arrived (with the socket error when it carried end of
// file). Issued and Ready remember their direction, so that an operation never waits
// on, or consumes, what an abandoned operation of the other direction left behind.
class TaskContext {
  public:
    enum class Tag : uint32_t { None = 0, Issued = 1, Ready = 2 };

    Tag tag() const noexcept { return tag_; }
    bool is_none() const noexcept { return tag_ == Tag::None; }
    bool is_issued() const noexcept { return tag_ == Tag::Issued; }
    bool is_ready() const noexcept { return tag_ == Tag::Ready; }
    // The direction of an Issued or Ready record.
    Interest interest() const noexcept { return interest_; }
    bool is_issued_for(Interest i) const noexcept { return is_issued() && interest_ == i; }
    bool is_ready_for(Interest i) const noexcept { return is_ready() && interest_ == i; }
    // The stored waker while Issued, else null.
    const Waker* issued_waker() const noexcept { return waker_ ? &*waker_ : nullptr; }
    // While Ready: the end-of-file error, when the event carried one.
    std::optional<uint32_t> ready_error() const noexcept { return err_; }

    void set_none() noexcept;
    void set_issued(Interest interest, Waker waker) noexcept;
    // An event of direction `interest` arrived: stores Ready and hands back the waker
    // that was stored, if any. A record Issued for the other direction belongs to a
    // live wait and is left as it is.
    std::optional<Waker> set_ready(Interest interest, std::optional<uint32_t> err) noexcept;

    friend std::ostream& operator<<(std::ostream& os, const TaskContext& ctx);

  private:
    Tag tag_ = Tag::None;
    Interest interest_ = Interest::Read;
    std::optional<Waker> waker_;
    std::optional<uint32_t> err_;
};

// Owned descriptor plus readiness record. Closed on destruction. Its address must stay
// fixed while a readiness registration naming it may still fire.
class SysSock {
  public:
    static SysSock from_raw_fd(int fd) noexcept { return SysSock(fd); }
    SysSock(SysSock&& other) noexcept;
    SysSock& operator=(SysSock&& other) noexcept;
    ~SysSock();

    int as_raw_fd() const noexcept { return fd_; }
    TaskContext& ctx() noexcept { return ctx_; }
    const TaskContext& ctx() const noexcept { return ctx_; }

    // One read; the byte count (0 at end of stream) or the error. Bytes already read
    // ahead (see fill_read_ahead) come first, without a system call. With a guard,
    // the bytes must come from the guarded process (see peer_guard.h); other bytes are
    // consumed and fail the read.
    Result<size_t> read(std::span<uint8_t> buf, PeerGuard* from = nullptr) noexcept;

    // Read-ahead, for framed receives: one read(2) of as much as has arrived, kept
    // here until consumed, so that a stream of small frames costs one system call per
    // batch rather than two per frame. Only when nothing is left read ahead (else
    // EBUSY); the byte count (0 at end of stream) or the error.
    static constexpr size_t kReadAheadSize = 16384;
    Result<size_t> fill_read_ahead(PeerGuard* from = nullptr) noexcept;
    // The bytes read ahead and not yet consumed.
    std::span<const uint8_t> read_ahead() const noexcept;
    void consume_read_ahead(size_t n) noexcept;
    // Frees the read-ahead buffer when nothing is left in it, so that an idle
    // connection holds none; the next fill allocates it again.
    void release_read_ahead() noexcept;
    // One write; never raises SIGPIPE (a closed peer gives EPIPE).
    Result<size_t> write(std::span<const uint8_t> bytes) noexcept;

    // Sets O_NONBLOCK (never clears it).
    Result<void> set_nonblocking() noexcept;

  private:
    friend class Tarn;
    explicit SysSock(int fd) noexcept : fd_(fd) {}
    void close() noexcept;
    // One read(2), or one recvmsg(2) whose sender `from` admits.
    Result<size_t> receive(uint8_t* into, size_t size, PeerGuard* from) noexcept;

    struct ReadAhead {
        std::unique_ptr<uint8_t[]> data;
        size_t begin = 0;
        size_t end = 0;
    };

    TaskContext ctx_;
    int fd_ = -1;
    ReadAhead ahead_;
    // The runtime whose queue holds interest in this descriptor (dropped before close).
    std::shared_ptr<Tarn> registered_;
};

}  // namespace tarn
