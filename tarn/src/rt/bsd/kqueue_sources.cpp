// Signals and the main queue in the kernel event queue (timers: kqueue_timers.cpp):
// each signal is a one-shot signalfd, registered in epoll under the signal number;
// the main queue is an eventfd with standing, edge-triggered interest.
#include <sys/signalfd.h>

#include <csignal>

#include "rt/bsd/kqueue_impl.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

// Registers or re-arms `fd` for one readiness report: with EPOLLONESHOT, epoll disables the
// descriptor after one event until an EPOLL_CTL_MOD arms it again. The token tags it as a Source
// under its own fd. Returns 0 or the errno.
int arm_oneshot(int epfd, int op, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = epoll_token(EpollKind::Source, fd);
    return ::epoll_ctl(epfd, op, fd, &ev) == 0 ? 0 : errno;
}

// A new signalfd watching only the registration's signal. It is nonblocking, so a read in
// take_source returns at once when nothing is pending.
int new_source_fd(const SourceRegistration& reg) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, static_cast<int>(reg.ident));
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

// A signal already in `signals` keeps its descriptor: the new registration replaces the stored one
// and the descriptor is re-armed. Only a fresh signal gets a new signalfd, added to both maps,
// `signals` (ident to fd) and `sources` (fd to registration).
Result<void> Kqueue::Impl::add_source(SourceRegistration reg, uint64_t& replaced_key) {
    auto known = signals.find(reg.ident);
    const bool fresh = known == signals.end();
    const int fd = fresh ? new_source_fd(reg) : known->second;
    if (fd < 0) return last_os_error();
    if (fresh) {
        // On failure the new descriptor is closed and nothing is recorded.
        if (int err = arm_oneshot(epfd, EPOLL_CTL_ADD, fd)) {
            ::close(fd);
            return os_error(err);
        }
        signals.emplace(reg.ident, fd);
        sources.emplace(fd, reg);
        return {};
    }
    // The old key goes out through `replaced_key` before re-arming, so `add` releases it whether
    // or not re-arming succeeds.
    replaced_key = std::exchange(sources.at(fd), reg).key;
    if (int err = arm_oneshot(epfd, EPOLL_CTL_MOD, fd)) return os_error(err);
    return {};
}

// Expects `fd` to be in `sources`; the lookup is not checked. Both maps lose the entry before the
// descriptor leaves epoll and is closed. Returns the registration's key for the caller to release.
uint64_t Kqueue::Impl::drop_source(int fd) {
    auto it = sources.find(fd);
    const uint64_t key = it->second.key;
    signals.erase(it->second.ident);
    sources.erase(it);
    ::epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    return key;
}

std::optional<KqueueEvent> Kqueue::Impl::take_source(int fd) {
    auto it = sources.find(fd);
    if (it == sources.end()) return std::nullopt;
    const SourceRegistration reg = it->second;
    // Reading takes the signal out of the pending set, so that it is reported once.
    signalfd_siginfo info;
    const ssize_t n = ::read(fd, &info, sizeof(info));
    // The nonblocking read fails when nothing is pending. The one-shot interest is then spent, so
    // it is re-armed to keep waiting.
    if (n <= 0) {  // the signal went elsewhere: not due after all
        arm_oneshot(epfd, EPOLL_CTL_MOD, fd);
        return std::nullopt;
    }
    drop_source(fd);  // one-shot: gone once delivered; the event carries the key on
    return KqueueEvent(SignalEvent{static_cast<uint32_t>(reg.ident), reg.key, reg.ext});
}

// Only timers and signals take io_mutex here; user, read, write and main-queue events return
// through their own calls.
Result<void> Kqueue::add(const KqueueEvent& ev) {
    std::optional<SourceRegistration> reg;
    std::optional<TimerEvent> timer;
    if (auto* t = std::get_if<TimerEvent>(&ev)) {
        timer = *t;
    } else if (auto* s = std::get_if<SignalEvent>(&ev)) {
        reg = SourceRegistration{s->signal, s->key, s->ext};
    } else if (auto* u = std::get_if<UserEvent>(&ev)) {
        return push(u->id);
    } else if (auto* r = std::get_if<ReadEvent>(&ev)) {
        return read_event(r->fd, r->key, r->ext);
    } else if (auto* w = std::get_if<WriteEvent>(&ev)) {
        return write_event(w->fd, w->key, w->ext);
    } else {
        return main_queue_event(std::get<MainQueueEvent>(ev).fd);
    }
    uint64_t replaced = 0;
    Result<void> r;
    {
        std::lock_guard lock(impl_->io_mutex);
        r = timer ? impl_->add_timer(*timer, replaced) : impl_->add_source(*reg, replaced);
    }
    // `replaced` stays 0 when nothing was replaced. The release hook runs after the lock is
    // dropped.
    if (replaced && impl_->release) impl_->release(replaced);
    return r;
}

// Only timers and signals can be removed: other kinds give EINVAL, and an unknown id or signal
// gives ENOENT. The key is released outside the lock.
Result<void> Kqueue::remove(const KqueueEvent& ev) {
    uint64_t key;
    {
        std::lock_guard lock(impl_->io_mutex);
        if (auto* t = std::get_if<TimerEvent>(&ev)) {
            std::optional<uint64_t> removed = impl_->remove_timer(t->id);
            if (!removed) return os_error(ENOENT);
            key = *removed;
        } else if (auto* s = std::get_if<SignalEvent>(&ev)) {
            auto it = impl_->signals.find(s->signal);
            if (it == impl_->signals.end()) return os_error(ENOENT);
            key = impl_->drop_source(it->second);
        } else {
            return os_error(EINVAL);
        }
    }
    if (impl_->release) impl_->release(key);
    return {};
}

Result<void> Kqueue::main_queue_event(int fd) {
    std::lock_guard lock(impl_->io_mutex);
    // Registering the same descriptor again is a no-op. Because the interest is not one-shot, it
    // never needs re-arming.
    if (impl_->main_queues.contains(fd)) return {};
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;  // stays registered; one event per signal
    ev.data.u64 = epoll_token(EpollKind::MainQueue, fd);
    if (::epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) return last_os_error();
    impl_->main_queues.insert(fd);
    return {};
}

}  // namespace tarn
