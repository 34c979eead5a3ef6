// The kernel event queue over epoll: an eventfd carries user events (a FIFO of ids),
// and each descriptor has one epoll registration that holds both directions.
#include "tarn/kqueue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

namespace tarn {
namespace {

// epoll data of the user-event eventfd; descriptors use their own number.
constexpr uint64_t kUserToken = ~uint64_t{0};

struct Interest {
    uint64_t key = 0;
    uint64_t ext = 0;
    bool armed = false;
};

struct FdInterest {
    Interest read;
    Interest write;
    bool added = false;  // known to epoll
};

uint32_t mask_of(const FdInterest& fi) {
    uint32_t mask = EPOLLONESHOT;
    if (fi.read.armed) mask |= EPOLLIN | EPOLLRDHUP;
    if (fi.write.armed) mask |= EPOLLOUT;
    return mask;
}

uint32_t socket_error(int fd) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
    return static_cast<uint32_t>(err);
}

}  // namespace

struct Kqueue::Impl {
    int epfd = -1;
    int evfd = -1;
    ReleaseKey release = nullptr;

    std::mutex user_mutex;
    std::deque<uint64_t> fifo;
    std::unordered_set<uint64_t> pending;
    bool closed = false;

    std::mutex io_mutex;
    std::unordered_map<int, FdInterest> fds;

    ~Impl() {
        if (epfd >= 0) ::close(epfd);
        if (evfd >= 0) ::close(evfd);
    }

    void drain_eventfd() {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(evfd, &count, sizeof(count));
    }

    // Applies the descriptor's interest to epoll; caller holds io_mutex.
    int apply(int fd, FdInterest& fi) {
        epoll_event ev{};
        ev.events = mask_of(fi);
        ev.data.u64 = static_cast<uint64_t>(fd);
        int op = fi.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        int rc = ::epoll_ctl(epfd, op, fd, &ev);
        // A stale entry (descriptor closed and reused) or one added behind our back.
        if (rc != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
            rc = ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
        else if (rc != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
            rc = ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
        if (rc == 0) fi.added = true;
        return rc == 0 ? 0 : errno;
    }

    Result<void> arm(int fd, bool write, uint64_t key, uint64_t ext) {
        uint64_t replaced = 0;
        int err;
        {
            std::lock_guard lock(io_mutex);
            FdInterest& fi = fds[fd];
            Interest& in = write ? fi.write : fi.read;
            if (in.armed) replaced = in.key;
            in = {key, ext, true};
            err = apply(fd, fi);
            if (err != 0) in.armed = false;
        }
        if (replaced && release) release(replaced);
        if (err != 0) return os_error(err);
        return {};
    }

    void release_all(const std::vector<uint64_t>& keys) {
        if (!release) return;
        for (uint64_t key : keys) release(key);
    }
};

Kqueue::Kqueue(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Kqueue::Kqueue(Kqueue&&) noexcept = default;
Kqueue& Kqueue::operator=(Kqueue&&) noexcept = default;
Kqueue::~Kqueue() = default;

Result<Kqueue> Kqueue::create(ReleaseKey release) {
    auto impl = std::make_unique<Impl>();
    impl->release = release;
    impl->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (impl->epfd < 0) return last_os_error();
    impl->evfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->evfd < 0) return last_os_error();
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: stays ready while ids are queued
    ev.data.u64 = kUserToken;
    if (::epoll_ctl(impl->epfd, EPOLL_CTL_ADD, impl->evfd, &ev) != 0) return last_os_error();
    return Kqueue(std::move(impl));
}

Result<void> Kqueue::push(uint64_t id) {
    bool was_empty;
    {
        std::lock_guard lock(impl_->user_mutex);
        if (impl_->closed) return Errc::stopped;
        if (!impl_->pending.insert(id).second) return {};  // already queued: one delivery
        was_empty = impl_->fifo.empty();
        impl_->fifo.push_back(id);
    }
    if (!was_empty) return {};
    const uint64_t one = 1;
    if (::write(impl_->evfd, &one, sizeof(one)) == sizeof(one)) return {};
    std::error_code err = last_os_error();
    std::lock_guard lock(impl_->user_mutex);
    std::erase(impl_->fifo, id);
    impl_->pending.erase(id);
    return err;
}

Result<void> Kqueue::read_event(int fd, uint64_t key, uint64_t ext) {
    return impl_->arm(fd, false, key, ext);
}

Result<void> Kqueue::write_event(int fd, uint64_t key, uint64_t ext) {
    return impl_->arm(fd, true, key, ext);
}

void Kqueue::forget(int fd) {
    std::vector<uint64_t> keys;
    {
        std::lock_guard lock(impl_->io_mutex);
        auto it = impl_->fds.find(fd);
        if (it == impl_->fds.end()) return;
        if (it->second.read.armed) keys.push_back(it->second.read.key);
        if (it->second.write.armed) keys.push_back(it->second.write.key);
        if (it->second.added) ::epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
        impl_->fds.erase(it);
    }
    impl_->release_all(keys);
}

void Kqueue::forget_all() {
    std::vector<uint64_t> keys;
    {
        std::lock_guard lock(impl_->io_mutex);
        for (auto& [fd, fi] : impl_->fds) {
            if (fi.read.armed) keys.push_back(fi.read.key);
            if (fi.write.armed) keys.push_back(fi.write.key);
            if (fi.added) ::epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
        }
        impl_->fds.clear();
    }
    impl_->release_all(keys);
}

std::vector<uint64_t> Kqueue::close_user_queue() {
    std::lock_guard lock(impl_->user_mutex);
    impl_->closed = true;
    std::vector<uint64_t> left(impl_->fifo.begin(), impl_->fifo.end());
    impl_->fifo.clear();
    impl_->pending.clear();
    return left;
}

Result<KqueueEvent> Kqueue::wait() {
    for (;;) {
        epoll_event ev{};
        int n = ::epoll_wait(impl_->epfd, &ev, 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;  // a signal handler ran; nothing happened here
            return last_os_error();
        }
        if (n == 0) continue;

        if (ev.data.u64 == kUserToken) {
            std::lock_guard lock(impl_->user_mutex);
            if (impl_->fifo.empty()) {  // a late counter write: nothing queued
                impl_->drain_eventfd();
                continue;
            }
            uint64_t id = impl_->fifo.front();
            impl_->fifo.pop_front();
            impl_->pending.erase(id);
            if (impl_->fifo.empty()) impl_->drain_eventfd();
            return KqueueEvent(UserEvent{id, id});
        }

        const int fd = static_cast<int>(ev.data.u64);
        const bool hup = ev.events & (EPOLLHUP | EPOLLERR);
        const bool readable = hup || (ev.events & (EPOLLIN | EPOLLRDHUP));
        const bool writable = hup || (ev.events & EPOLLOUT);
        std::optional<KqueueEvent> out;
        bool eof = false;
        {
            std::lock_guard lock(impl_->io_mutex);
            auto it = impl_->fds.find(fd);
            if (it == impl_->fds.end()) continue;
            FdInterest& fi = it->second;
            // One event per wait: serve one direction; the other, still armed, is
            // re-armed and fires on the next wait if it is ready too.
            if (fi.read.armed && readable) {
                out = ReadEvent{{fd, fi.read.key, fi.read.ext, std::nullopt}};
                eof = hup || (ev.events & EPOLLRDHUP);
                fi.read.armed = false;
            } else if (fi.write.armed && writable) {
                out = WriteEvent{{fd, fi.write.key, fi.write.ext, std::nullopt}};
                eof = hup;
                fi.write.armed = false;
            }
            if (fi.read.armed || fi.write.armed) impl_->apply(fd, fi);
        }
        if (!out) continue;
        if (eof) {
            std::visit(
                [&](auto& e) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(e)>, UserEvent>)
                        e.err = socket_error(fd);
                },
                *out);
        }
        return std::move(*out);
    }
}

std::ostream& operator<<(std::ostream& os, const KqueueEvent& ev) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UserEvent>) {
                os << "User { id: " << e.id << ", key: " << e.key << " }";
            } else {
                os << (std::is_same_v<E, ReadEvent> ? "Read" : "Write") << " { fd: " << e.fd
                   << ", key: " << e.key << ", ext: " << e.ext << ", err: ";
                if (e.err)
                    os << "Some(" << *e.err << ")";
                else
                    os << "None";
                os << " }";
            }
        },
        ev);
    return os;
}

}  // namespace tarn
