// The kernel event queue over epoll: an eventfd carries user events (a FIFO of ids
// handed out in turns), and each descriptor has one epoll registration that holds
// both directions.
#include "tarn/kqueue.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <ostream>

#include "rt/bsd/kqueue_impl.h"

namespace tarn {
namespace {

// EPOLLONESHOT disables the registration after each report until apply sets it again. EPOLLRDHUP
// makes a peer's half-close count as read readiness.
uint32_t mask_of(const FdInterest& fi) {
    uint32_t mask = EPOLLONESHOT;
    if (fi.read.armed) mask |= EPOLLIN | EPOLLRDHUP;
    if (fi.write.armed) mask |= EPOLLOUT;
    return mask;
}

// A failing getsockopt counts as no error (0). Reading SO_ERROR also clears the socket's pending
// error.
uint32_t socket_error(int fd) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
    return static_cast<uint32_t>(err);
}

// One read resets the eventfd counter to zero, which clears its level-triggered readiness. The
// descriptor is nonblocking, so reading an empty counter just fails and is ignored.
void drain_eventfd(int fd) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof(count));
}

// Applies the descriptor's interest to epoll; caller holds io_mutex.
int apply(int epfd, int fd, FdInterest& fi) {
    epoll_event ev{};
    ev.events = mask_of(fi);
    ev.data.u64 = epoll_token(EpollKind::Io, fd);
    // The first call for a descriptor adds it; later calls modify the existing entry.
    int op = fi.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int rc = ::epoll_ctl(epfd, op, fd, &ev);
    // A stale entry (descriptor closed and reused) or one added behind our back.
    if (rc != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        rc = ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
    else if (rc != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
        rc = ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
    // added is set only on success, so after a failed add the next call tries EPOLL_CTL_ADD again.
    if (rc == 0) fi.added = true;
    return rc == 0 ? 0 : errno;
}

}  // namespace

// Arming a direction that is already armed replaces its key. The old key is passed to release
// after io_mutex is dropped, so the callback never runs under the lock. A key of 0 counts as no
// key and is never released. If epoll refuses, the direction is left disarmed and the old key is
// still released.
Result<void> Kqueue::Impl::arm(int fd, bool write, uint64_t key, uint64_t ext) {
    uint64_t replaced = 0;
    int err;
    {
        std::lock_guard lock(io_mutex);
        FdInterest& fi = fds[fd];
        DirectionInterest& in = write ? fi.write : fi.read;
        if (in.armed) replaced = in.key;
        in = {key, ext, true};
        err = apply(epfd, fd, fi);
        if (err != 0) in.armed = false;
    }
    if (replaced && release) release(replaced);
    if (err != 0) return Unexpected(os_error(err));
    return {};
}

// The readiness epoll reported for an interest descriptor, as one event of one
// direction; the other direction, still armed, is armed again and fires on a later
// wait if it is ready too.
std::optional<KqueueEvent> Kqueue::Impl::take_io(int fd, uint32_t events) {
    // A hang-up or error makes both directions ready, so a waiter of either direction is woken and
    // sees the socket error.
    const bool hup = events & (EPOLLHUP | EPOLLERR);
    const bool readable = hup || (events & (EPOLLIN | EPOLLRDHUP));
    const bool writable = hup || (events & EPOLLOUT);
    std::optional<IoEvent> out;
    bool is_read = false;
    bool eof = false;
    {
        std::lock_guard lock(io_mutex);
        auto it = fds.find(fd);
        if (it == fds.end()) return std::nullopt;
        FdInterest& fi = it->second;
        // Read wins when both are due: with IN|OUT reported and both armed, this call gives the
        // read event, and apply below sets the write interest again so that a later wait reports
        // it.
        if (fi.read.armed && readable) {
            out = IoEvent{fd, fi.read.key, fi.read.ext, std::nullopt};
            is_read = true;
            eof = hup || (events & EPOLLRDHUP);
            fi.read.armed = false;
        } else if (fi.write.armed && writable) {
            out = IoEvent{fd, fi.write.key, fi.write.ext, std::nullopt};
            eof = hup;
            fi.write.armed = false;
        }
        // Only when something is still armed is the registration set again; otherwise the one-shot
        // report leaves it disabled until the next arm.
        if (fi.read.armed || fi.write.armed) apply(epfd, fd, fi);
    }
    if (!out) return std::nullopt;
    // The socket error is looked up only on end of stream or hang-up; otherwise err stays empty.
    if (eof) out->err = socket_error(fd);
    if (is_read) return KqueueEvent(ReadEvent{*out});
    return KqueueEvent(WriteEvent{*out});
}

// The next user event of the turn under way, starting a new turn when `start`.
std::optional<KqueueEvent> Kqueue::Impl::take_user(bool start) {
    std::lock_guard lock(user_mutex);
    // Draining the eventfd and clearing signalled lets the next push write a fresh count. turn
    // fixes this turn's ids: with 3 queued, 3 are handed out even if 2 more are pushed meanwhile,
    // and those 2 wait for the next turn.
    if (start) {
        drain_eventfd(evfd);
        signalled = false;
        stop_queued.store(false, std::memory_order_relaxed);
        turn = fifo.size();
    }
    if (turn == 0) return std::nullopt;
    --turn;
    const uint64_t id = fifo.front();
    fifo.pop_front();
    // Removing the id from pending lets the same id be pushed and queued again.
    pending.erase(id);
    return KqueueEvent(UserEvent{id, id});
}

std::optional<int64_t> Duration::micros() const noexcept {
    constexpr uint64_t kMax = INT64_MAX;
    const uint64_t below = nanos / 1000;
    // The check keeps secs * 1000000 + below within INT64_MAX. Sub-microsecond nanos are
    // truncated: 1 s and 1500 ns give 1000001.
    if (secs > (kMax - below) / 1'000'000) return std::nullopt;
    return static_cast<int64_t>(secs * 1'000'000 + below);
}

Kqueue::Kqueue(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Kqueue::Kqueue(Kqueue&&) noexcept = default;
Kqueue& Kqueue::operator=(Kqueue&&) noexcept = default;
Kqueue::~Kqueue() = default;

Result<Kqueue> Kqueue::create(ReleaseKey release) {
    auto impl = std::make_unique<Impl>();
    impl->release = release;
    impl->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    // On any failure here, impl goes out of scope and its destructor closes whatever descriptors
    // were already opened.
    if (impl->epfd < 0) return Unexpected(last_os_error());
    impl->evfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->evfd < 0) return Unexpected(last_os_error());
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: stays ready until a turn begins
    ev.data.u64 = kUserToken;
    if (::epoll_ctl(impl->epfd, EPOLL_CTL_ADD, impl->evfd, &ev) != 0)
        return Unexpected(last_os_error());
    if (auto r = impl->open_timer_fd(); !r) return Unexpected(r.error());
    return Kqueue(std::move(impl));
}

Result<void> Kqueue::push(uint64_t id) {
    {
        std::lock_guard lock(impl_->user_mutex);
        if (impl_->closed) return Unexpected(Errc::stopped);
        // Pushing an id that is already queued does nothing, so each id is delivered at most once
        // per queueing.
        if (!impl_->pending.insert(id).second) return {};  // already queued: one delivery
        impl_->fifo.push_back(id);
        if (id == kStopId) impl_->stop_queued.store(true, std::memory_order_relaxed);
        // One count in the eventfd stands for every id that waits for the next turn.
        if (std::exchange(impl_->signalled, true)) return {};
    }
    const uint64_t one = 1;
    // On a failed write, the push is undone under the lock so the id can be pushed again.
    if (::write(impl_->evfd, &one, sizeof(one)) == sizeof(one)) return {};
    std::error_code err = last_os_error();
    std::lock_guard lock(impl_->user_mutex);
    std::erase(impl_->fifo, id);
    impl_->pending.erase(id);
    impl_->signalled = false;
    if (id == kStopId) impl_->stop_queued.store(false, std::memory_order_relaxed);
    return Unexpected(err);
}

Result<void> Kqueue::read_event(int fd, uint64_t key, uint64_t ext) {
    return impl_->arm(fd, false, key, ext);
}

Result<void> Kqueue::write_event(int fd, uint64_t key, uint64_t ext) {
    return impl_->arm(fd, true, key, ext);
}

// Removes the epoll entry and the per-descriptor state; keys still armed on either direction are
// released after the lock is dropped.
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

// Clears every registration kind (descriptors, signal sources, timers and main queues) under one
// lock, then releases the collected keys outside it.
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
        while (!impl_->sources.empty())
            keys.push_back(impl_->drop_source(impl_->sources.begin()->first));
        for (uint64_t key : impl_->drop_timers()) keys.push_back(key);
        for (int fd : impl_->main_queues) ::epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
        impl_->main_queues.clear();
    }
    impl_->release_all(keys);
}

// After this, push fails with stopped. The ids never handed out are returned so the caller can
// dispose of them.
std::vector<uint64_t> Kqueue::close_user_queue() {
    std::lock_guard lock(impl_->user_mutex);
    impl_->closed = true;
    std::vector<uint64_t> left(impl_->fifo.begin(), impl_->fifo.end());
    impl_->fifo.clear();
    impl_->pending.clear();
    impl_->turn = 0;
    impl_->stop_queued.store(false, std::memory_order_relaxed);
    return left;
}

// Each call returns one event. It first continues a user turn or starts one for a queued stop,
// then continues a timer turn, and only then asks epoll.
Result<KqueueEvent> Kqueue::wait() {
    // Only the waiting thread changes `turn`. A queued stop starts a turn of its own
    // once the turn under way is handed out.
    if (impl_->turn != 0 || impl_->stop_queued.load(std::memory_order_relaxed)) {
        // With turn at 0, only a queued stop gets here, so a new turn is started.
        if (auto ev = impl_->take_user(impl_->turn == 0)) return std::move(*ev);
    }
    if (impl_->timer_turn) {
        std::lock_guard lock(impl_->io_mutex);
        if (auto ev = impl_->next_timer_of_turn()) return std::move(*ev);
    }
    for (;;) {
        epoll_event ev{};
        // Asking for a single event keeps each call to one report; others stay pending in epoll
        // for later waits.
        int n = ::epoll_wait(impl_->epfd, &ev, 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;  // a signal handler ran; nothing happened here
            return Unexpected(last_os_error());
        }
        // With an infinite timeout n should not be 0; if it is, the loop simply waits again.
        if (n == 0) continue;

        std::optional<KqueueEvent> out;
        // The descriptor number sits in the low 32 bits of every token except the user token.
        const int fd = static_cast<int>(static_cast<uint32_t>(ev.data.u64));
        if (ev.data.u64 == kUserToken) {
            out = impl_->take_user(true);  // nothing when a late count found no id
        } else if (ev.data.u64 >> 32 == static_cast<uint64_t>(EpollKind::Source)) {
            std::lock_guard lock(impl_->io_mutex);
            out = impl_->take_source(fd);
        } else if (ev.data.u64 >> 32 == static_cast<uint64_t>(EpollKind::Timers)) {
            std::lock_guard lock(impl_->io_mutex);
            out = impl_->start_timer_turn();
        } else if (ev.data.u64 >> 32 == static_cast<uint64_t>(EpollKind::MainQueue)) {
            drain_eventfd(fd);
            out = MainQueueEvent{fd, 0};
        } else {
            // Any token whose kind is not Source, Timers or MainQueue is treated as an I/O
            // interest.
            out = impl_->take_io(fd, ev.events);
        }
        // A report that yields no event (a stale descriptor, a late eventfd count, an empty timer
        // turn) sends the loop back to epoll.
        if (out) return std::move(*out);
    }
}

// Formats each event kind with its fields for debugging; the final branch covers signal events.
std::ostream& operator<<(std::ostream& os, const KqueueEvent& ev) {
    auto io = [&](const char* name, const IoEvent& e) {
        os << name << " { fd: " << e.fd << ", key: " << e.key << ", ext: " << e.ext << ", err: ";
        if (e.err)
            os << "Some(" << *e.err << ")";
        else
            os << "None";
        os << " }";
    };
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UserEvent>) {
                os << "User { id: " << e.id << ", key: " << e.key << " }";
            } else if constexpr (std::is_same_v<E, TimerEvent>) {
                os << "Timer { id: " << e.id << ", key: " << e.key << ", time: " << e.time.secs
                   << "s " << e.time.nanos << "ns }";
            } else if constexpr (std::is_same_v<E, ReadEvent>) {
                io("Read", e);
            } else if constexpr (std::is_same_v<E, WriteEvent>) {
                io("Write", e);
            } else if constexpr (std::is_same_v<E, MainQueueEvent>) {
                os << "MainQueue { fd: " << e.fd << ", key: " << e.key << " }";
            } else {
                os << "Signal { signal: " << e.signal << ", key: " << e.key << ", ext: " << e.ext
                   << " }";
            }
        },
        ev);
    return os;
}

}  // namespace tarn
