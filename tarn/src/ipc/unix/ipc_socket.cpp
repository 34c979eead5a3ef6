#include "tarn/ipc_socket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ipc/unix/socket_dir.h"
#include "net/os/readiness.h"

namespace tarn {
namespace {

template <class Call>
Poll<Result<size_t>> attempt(SysSock& sock, Context& cx, bool write, Call call) {
    return detail::attempt_io<size_t>(sock, cx, write ? Interest::Write : Interest::Read, call);
}

Poll<Result<size_t>> read_once(SysSock& sock, Context& cx, std::span<uint8_t> buf,
                               PeerGuard* from = nullptr) {
    return attempt(sock, cx, false, [&] { return sock.read(buf, from); });
}

}  // namespace

Poll<Result<size_t>> ReadOp::poll(Context& cx) {
    return read_once(*sock_, cx, buf_);
}

Poll<Result<size_t>> WriteOp::poll(Context& cx) {
    return attempt(*sock_, cx, true, [&] { return sock_->write(bytes_); });
}

Poll<Result<void>> ReadAllOp::poll(Context& cx) {
    while (done_ < buf_.size()) {
        auto r = read_once(*sock_, cx, buf_.subspan(done_));
        if (!r) return std::nullopt;
        if (!*r || **r == 0) {
            done_ = 0;
            return Result<void>(
                Unexpected(*r ? make_error_code(Errc::unexpected_eof) : r->error()));
        }
        done_ += **r;
    }
    done_ = 0;
    return Result<void>{};
}

Poll<Result<void>> WriteAllOp::poll(Context& cx) {
    while (done_ < bytes_.size()) {
        auto r = attempt(*sock_, cx, true, [&] { return sock_->write(bytes_.subspan(done_)); });
        if (!r) return std::nullopt;
        if (!*r) {
            done_ = 0;
            return Result<void>(Unexpected(r->error()));
        }
        done_ += **r;
    }
    done_ = 0;
    return Result<void>{};
}

SendOp::SendOp(SysSock& sock, std::span<const uint8_t> payload) noexcept
    : sock_(&sock), payload_(payload) {
    encode_frame_length(static_cast<uint32_t>(payload.size()), header_);
}

Poll<Result<void>> SendOp::poll(Context& cx) {
    if (!started_) {
        sock_->ctx().set_none();  // whatever an abandoned operation left there
        // The length field has 32 bits; a longer payload would desynchronise the stream.
        if (payload_.size() > UINT32_MAX) return Result<void>(Unexpected(os_error(EMSGSIZE)));
        started_ = true;
    }
    const size_t total = sizeof(header_) + payload_.size();
    while (done_ < total) {
        // Length and payload leave in one gathered write where the socket takes them.
        auto r = attempt(*sock_, cx, true, [&]() -> Result<size_t> {
            iovec iov[2];
            int n = 0;
            if (done_ < sizeof(header_)) iov[n++] = {header_ + done_, sizeof(header_) - done_};
            size_t off = done_ > sizeof(header_) ? done_ - sizeof(header_) : 0;
            if (off < payload_.size())
                iov[n++] = {const_cast<uint8_t*>(payload_.data()) + off, payload_.size() - off};
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<size_t>(n);
            ssize_t sent = ::sendmsg(sock_->as_raw_fd(), &msg, MSG_NOSIGNAL);
            if (sent < 0) return Unexpected(last_os_error());
            return static_cast<size_t>(sent);
        });
        if (!r) return std::nullopt;
        if (!*r) {
            done_ = 0;
            started_ = false;
            return Result<void>(Unexpected(r->error()));
        }
        done_ += **r;
    }
    done_ = 0;
    started_ = false;
    return Result<void>{};
}

Poll<Result<size_t>> RecvOp::finish(Result<size_t> r) noexcept {
    phase_ = Phase::Length;
    done_ = stored_ = 0;
    discard_ = 0;
    return r;
}

void RecvOp::release_idle_buffers() noexcept {
    if (!storage_) return;
    std::vector<uint8_t>().swap(*storage_);
    buf_ = {};
    sock_->release_read_ahead();
}

// Frames are taken from the socket's read-ahead: one read(2) brings in whatever has
// arrived, possibly many frames, and the bytes after the current frame stay there for
// the next receive. Only a payload at least as large as the read-ahead is read
// straight into the caller's buffer, never past its own end.
Poll<Result<size_t>> RecvOp::poll(Context& cx) {
    SysSock& sock = *sock_;
    // Once the guarded process has exited, what it queued before is still read; where
    // the receive would wait for more, it ends.
    bool peer_gone = false;
    if (guard_) {
        if (Poll<std::error_code> exited = guard_->poll_exit(cx)) {
            if (*exited != PeerGuardErrc::peer_exited) return finish(Unexpected(*exited));
            guard_->hear_out(sock);
            peer_gone = true;
        }
    }
    auto pending = [&]() -> Poll<Result<size_t>> {
        if (peer_gone) return finish(Unexpected(make_error_code(PeerGuardErrc::peer_exited)));
        return std::nullopt;
    };
    // Takes up to `want` read-ahead bytes into `into` (null: thrown away); refills the
    // read-ahead when it is empty. Empty Poll: pending. Else the bytes taken or the
    // error that ends this receive.
    auto take = [&](uint8_t* into, size_t want) -> Poll<Result<size_t>> {
        std::span<const uint8_t> ahead = sock.read_ahead();
        if (ahead.empty()) {
            Poll<Result<size_t>> r =
                attempt(sock, cx, false, [&] { return sock.fill_read_ahead(guard_); });
            if (!r || !*r) return r;
            if (**r == 0) return Result<size_t>(Unexpected(make_error_code(Errc::unexpected_eof)));
            ahead = sock.read_ahead();
        }
        const size_t n = std::min(want, ahead.size());
        if (into) std::memcpy(into, ahead.data(), n);
        sock.consume_read_ahead(n);
        return Result<size_t>(n);
    };
    if (phase_ == Phase::Length) {
        while (done_ < sizeof(header_)) {
            auto r = take(header_ + done_, sizeof(header_) - done_);
            if (!r) {
                if (done_ == 0) release_idle_buffers();
                return pending();
            }
            if (!*r) return finish(Unexpected(r->error()));
            done_ += **r;
        }
        const uint32_t len = decode_frame_length(header_);
        if (storage_) {
            storage_->resize(std::min<size_t>(len, limit_));
            buf_ = *storage_;
        }
        stored_ = std::min<size_t>(len, buf_.size());
        discard_ = len - stored_;
        phase_ = Phase::Payload;
        done_ = 0;
    }
    if (phase_ == Phase::Payload) {
        while (done_ < stored_) {
            const size_t want = stored_ - done_;
            Poll<Result<size_t>> r;
            if (sock.read_ahead().empty() && want >= SysSock::kReadAheadSize) {
                r = read_once(sock, cx, buf_.subspan(done_, want), guard_);
                if (r && *r && **r == 0)
                    r = Result<size_t>(Unexpected(make_error_code(Errc::unexpected_eof)));
            } else {
                r = take(buf_.data() + done_, want);
            }
            if (!r) return pending();
            if (!*r) return finish(Unexpected(r->error()));
            done_ += **r;
        }
        phase_ = Phase::Discard;
    }
    // The part of an over-long frame that does not fit is thrown away, up to exactly
    // the frame's end.
    while (discard_ > 0) {
        auto r = take(nullptr, static_cast<size_t>(std::min<uint64_t>(discard_, SIZE_MAX)));
        if (!r) return pending();
        if (!*r) return finish(Unexpected(r->error()));
        discard_ -= **r;
    }
    return finish(stored_);
}

Result<SysSock> IpcSocket::connect_now(std::string_view name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (kSocketDir.size() + name.size() >= sizeof(addr.sun_path))
        return Unexpected(os_error(ENAMETOOLONG));
    std::memcpy(addr.sun_path, kSocketDir.data(), kSocketDir.size());
    std::memcpy(addr.sun_path + kSocketDir.size(), name.data(), name.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Unexpected(last_os_error());
    SysSock sock = SysSock::from_raw_fd(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return Unexpected(last_os_error());
    if (auto r = sock.set_nonblocking(); !r) return Unexpected(r.error());
    return sock;
}

Task<Result<SysSock>> IpcSocket::connect(std::string name) {
    co_return connect_now(name);
}

}  // namespace tarn
