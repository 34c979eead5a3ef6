/*
 * Implements the per-socket readiness record (TaskContext) and the socket wrapper SysSock, which
 * owns a descriptor, its event-queue registration and an optional read-ahead buffer. Reads take
 * buffered bytes first and fall through to the descriptor only when the buffer is empty. When a
 * PeerGuard is given, receives go through recvmsg so that the sender's credentials and pidfd reach
 * the guard, which may refuse the chunk. Closing removes the queue's interest before the
 * descriptor and resets the record, and moves leave the source with no descriptor and a None
 * record.
 */
#include "tarn/sys_sock.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>

#include "tarn/peer_guard.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

#ifndef SCM_PIDFD
constexpr int kScmPidfd = 0x04;  // Linux 6.5; older headers lack it
#else
constexpr int kScmPidfd = SCM_PIDFD;
#endif

}  // namespace

// Clearing the waker and the error here means a later attempt never sees a stale wait or a stale
// error.
void TaskContext::set_none() noexcept {
    tag_ = Tag::None;
    waker_.reset();
    err_.reset();
}

// Any error left by an earlier Ready state is dropped, because a new wait makes it obsolete.
void TaskContext::set_issued(Interest interest, Waker waker) noexcept {
    tag_ = Tag::Issued;
    interest_ = interest;
    waker_.emplace(std::move(waker));
    err_.reset();
}

std::optional<Waker> TaskContext::set_ready(Interest interest,
                                            std::optional<uint32_t> err) noexcept {
    // A live wait for the other direction is left in place: readiness of this direction returns no
    // waker and does not overwrite the record.
    if (tag_ == Tag::Issued && interest_ != interest) return std::nullopt;
    // The waker is handed back to the caller rather than woken here, and the record keeps none, so
    // a wake happens at most once per registration.
    std::optional<Waker> kept = std::move(waker_);
    waker_.reset();
    tag_ = Tag::Ready;
    interest_ = interest;
    err_ = err;
    return kept;
}

// Formats the record for debugging as None, Issued, Ready(None) or Ready(Some(n)), where n is the
// stored error value.
std::ostream& operator<<(std::ostream& os, const TaskContext& ctx) {
    switch (ctx.tag()) {
        case TaskContext::Tag::None:
            return os << "None";
        case TaskContext::Tag::Issued:
            return os << "Issued";
        case TaskContext::Tag::Ready:
            os << "Ready(";
            if (auto err = ctx.ready_error())
                os << "Some(" << *err << ")";
            else
                os << "None";
            return os << ")";
    }
    return os;
}

SysSock::SysSock(SysSock&& other) noexcept
    : ctx_(std::move(other.ctx_)),
      fd_(std::exchange(other.fd_, -1)),
      ahead_(std::exchange(other.ahead_, {})),
      registered_(std::move(other.registered_)) {
    // The source ends up with fd -1 and a None record, so its destructor closes nothing and holds
    // no waker.
    other.ctx_.set_none();
}

SysSock& SysSock::operator=(SysSock&& other) noexcept {
    if (this != &other) {
        // The descriptor and registration held before the move are released first, so they are not
        // leaked when overwritten.
        close();
        ctx_ = std::move(other.ctx_);
        other.ctx_.set_none();
        fd_ = std::exchange(other.fd_, -1);
        ahead_ = std::exchange(other.ahead_, {});
        registered_ = std::move(other.registered_);
    }
    return *this;
}

SysSock::~SysSock() {
    close();
}

void SysSock::close() noexcept {
    if (fd_ >= 0) {
        // The queue's interest must go before the descriptor does.
        if (registered_) registered_->kqueue().forget(fd_);
        ::close(fd_);  // the result of close is of no use here
        fd_ = -1;
    }
    // Reset even when fd_ was already -1, so a closed socket never keeps a registration.
    registered_.reset();
    ctx_.set_none();  // drops a kept waker without waking it
}

Result<size_t> SysSock::receive(uint8_t* into, size_t size, PeerGuard* from) noexcept {
    // Without a guard this is a plain read, and no sender information is gathered.
    if (!from) {
        ssize_t n = ::read(fd_, into, size);
        if (n < 0) return Unexpected(last_os_error());
        return static_cast<size_t>(n);
    }
    iovec iov{into, size};
    // Room for the sender's credentials and, once the guard asks for it, its pidfd.
    // Descriptors sent along take the room left, if any: they are closed at once.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC marks every descriptor received here (the pidfd and any sent along)
    // close-on-exec before this code ever sees it.
    ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) return Unexpected(last_os_error());
    if (n == 0) return size_t{0};  // the end of the stream has no sender
    std::optional<pid_t> sender;
    std::optional<int> sender_pidfd;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        // The length check skips a truncated record instead of reading past its payload.
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
            sender = cred.pid;
        } else if (c->cmsg_type == kScmPidfd && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c), sizeof(fd));
            sender_pidfd = fd;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // The count comes from the payload length: with a 4-byte int, a record of CMSG_LEN(8)
            // holds 2 descriptors, and both are closed.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(fd));
                ::close(fd);
            }
        }
    }
    // The guard sees only what was found; either value stays empty when the kernel sent no
    // matching record.
    const std::error_code refused = from->admit_chunk(*this, sender, sender_pidfd);
    // The pidfd is closed whether or not the chunk is admitted, so the guard's use of it ends when
    // admit_chunk returns.
    if (sender_pidfd && *sender_pidfd >= 0) ::close(*sender_pidfd);
    // A refusal replaces the byte count with the guard's error.
    if (refused) return Unexpected(refused);
    return static_cast<size_t>(n);
}

Result<size_t> SysSock::read(std::span<uint8_t> buf, PeerGuard* from) noexcept {
    // Buffered bytes are served on their own without touching the socket: with 10 buffered and a
    // 4-byte buf, 4 are copied and 6 remain; with a 16-byte buf, only the 10 are returned.
    if (ahead_.begin != ahead_.end) {
        const size_t n = std::min(buf.size(), ahead_.end - ahead_.begin);
        std::memcpy(buf.data(), ahead_.data.get() + ahead_.begin, n);
        consume_read_ahead(n);
        return n;
    }
    return receive(buf.data(), buf.size(), from);
}

Result<size_t> SysSock::fill_read_ahead(PeerGuard* from) noexcept {
    // The buffer is allocated on first use with nothrow, so a failed allocation becomes ENOMEM
    // instead of an exception.
    if (!ahead_.data) {
        ahead_.data.reset(new (std::nothrow) uint8_t[kReadAheadSize]);
        if (!ahead_.data) return Unexpected(os_error(ENOMEM));
    }
    if (ahead_.begin != ahead_.end)
        return Unexpected(os_error(EBUSY));  // the caller drains it first
    Result<size_t> n = receive(ahead_.data.get(), kReadAheadSize, from);
    if (!n) return n;
    ahead_.begin = 0;
    // At end of stream n is 0, so begin and end are both 0 and read_ahead() is empty.
    ahead_.end = *n;
    return n;
}

std::span<const uint8_t> SysSock::read_ahead() const noexcept {
    return {ahead_.data.get() + ahead_.begin, ahead_.end - ahead_.begin};
}

// n must not exceed the bytes still buffered. Once the buffer is drained, both indices go back to
// 0, so the next fill starts at the front.
void SysSock::consume_read_ahead(size_t n) noexcept {
    ahead_.begin += n;
    if (ahead_.begin == ahead_.end) ahead_.begin = ahead_.end = 0;
}

void SysSock::release_read_ahead() noexcept {
    // The storage is freed only when nothing is left unread, so no buffered bytes are ever lost.
    if (ahead_.begin == ahead_.end) ahead_ = {};
}

Result<size_t> SysSock::write(std::span<const uint8_t> bytes) noexcept {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    // Descriptors that are not sockets get ENOTSOCK and are written with plain write instead.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return Unexpected(last_os_error());
    return static_cast<size_t>(n);
}

Result<void> SysSock::set_nonblocking() noexcept {
    // The current flags are read first so that only O_NONBLOCK is added and the others are kept.
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return Unexpected(last_os_error());
    if (::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return Unexpected(last_os_error());
    return {};
}

}  // namespace tarn
