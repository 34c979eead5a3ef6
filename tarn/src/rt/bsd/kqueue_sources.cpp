// Timers, signals and the main queue in the kernel event queue: each timer is a
// one-shot timerfd and each signal a one-shot signalfd, registered in epoll under the
// identity the kernel queue gives them (the timer's id, the signal number); the main
// queue is an eventfd with standing, edge-triggered interest.
#include <sys/signalfd.h>
#include <sys/timerfd.h>

#include <csignal>

#include "rt/bsd/kqueue_impl.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

// A timerfd given a zero time is disarmed, so less than a microsecond becomes 1 ns.
itimerspec timer_spec(const Duration& time) {
    std::optional<int64_t> micros = time.micros();
    if (!micros) detail::fatal("Timer value too large");
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(*micros / 1'000'000);
    spec.it_value.tv_nsec = static_cast<long>(*micros % 1'000'000 * 1000);
    if (*micros == 0) spec.it_value.tv_nsec = 1;
    return spec;
}

int arm_oneshot(int epfd, int op, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = epoll_token(EpollKind::Source, fd);
    return ::epoll_ctl(epfd, op, fd, &ev) == 0 ? 0 : errno;
}

int new_source_fd(const SourceRegistration& reg) {
    if (reg.kind == SourceRegistration::Kind::Timer)
        return ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, static_cast<int>(reg.ident));
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

Result<void> Kqueue::Impl::add_source(SourceRegistration reg, uint64_t& replaced_key) {
    const bool timer = reg.kind == SourceRegistration::Kind::Timer;
    itimerspec spec{};
    if (timer) spec = timer_spec(reg.time);
    auto& by_ident = timer ? timers : signals;
    auto known = by_ident.find(reg.ident);
    const bool fresh = known == by_ident.end();
    const int fd = fresh ? new_source_fd(reg) : known->second;
    if (fd < 0) return last_os_error();
    if (timer && ::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        std::error_code err = last_os_error();
        if (fresh) ::close(fd);
        return err;
    }
    if (fresh) {
        if (int err = arm_oneshot(epfd, EPOLL_CTL_ADD, fd)) {
            ::close(fd);
            return os_error(err);
        }
        by_ident.emplace(reg.ident, fd);
        sources.emplace(fd, reg);
        return {};
    }
    replaced_key = std::exchange(sources.at(fd), reg).key;
    if (int err = arm_oneshot(epfd, EPOLL_CTL_MOD, fd)) return os_error(err);
    return {};
}

uint64_t Kqueue::Impl::drop_source(int fd) {
    auto it = sources.find(fd);
    const uint64_t key = it->second.key;
    (it->second.kind == SourceRegistration::Kind::Timer ? timers : signals).erase(it->second.ident);
    sources.erase(it);
    ::epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    return key;
}

std::optional<KqueueEvent> Kqueue::Impl::take_source(int fd) {
    auto it = sources.find(fd);
    if (it == sources.end()) return std::nullopt;
    const SourceRegistration reg = it->second;
    // Reading takes the expiry, or the signal out of the pending set, so that it is
    // reported once.
    ssize_t n;
    if (reg.kind == SourceRegistration::Kind::Timer) {
        uint64_t expirations;
        n = ::read(fd, &expirations, sizeof(expirations));
    } else {
        signalfd_siginfo info;
        n = ::read(fd, &info, sizeof(info));
    }
    if (n <= 0) {  // reset meanwhile, or the signal went elsewhere: not due after all
        arm_oneshot(epfd, EPOLL_CTL_MOD, fd);
        return std::nullopt;
    }
    drop_source(fd);  // one-shot: gone once delivered; the event carries the key on
    if (reg.kind == SourceRegistration::Kind::Timer)
        return KqueueEvent(TimerEvent{reg.ident, reg.key, reg.time});
    return KqueueEvent(SignalEvent{static_cast<uint32_t>(reg.ident), reg.key, reg.ext});
}

Result<void> Kqueue::add(const KqueueEvent& ev) {
    std::optional<SourceRegistration> reg;
    if (auto* t = std::get_if<TimerEvent>(&ev)) {
        reg = SourceRegistration{SourceRegistration::Kind::Timer, t->id, t->key, 0, t->time};
    } else if (auto* s = std::get_if<SignalEvent>(&ev)) {
        reg = SourceRegistration{SourceRegistration::Kind::Signal, s->signal, s->key, s->ext, {}};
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
        r = impl_->add_source(*reg, replaced);
    }
    if (replaced && impl_->release) impl_->release(replaced);
    return r;
}

Result<void> Kqueue::remove(const KqueueEvent& ev) {
    uint64_t key;
    {
        std::lock_guard lock(impl_->io_mutex);
        std::unordered_map<uint64_t, int>* by_ident;
        uint64_t ident;
        if (auto* t = std::get_if<TimerEvent>(&ev)) {
            by_ident = &impl_->timers;
            ident = t->id;
        } else if (auto* s = std::get_if<SignalEvent>(&ev)) {
            by_ident = &impl_->signals;
            ident = s->signal;
        } else {
            return os_error(EINVAL);
        }
        auto it = by_ident->find(ident);
        if (it == by_ident->end()) return os_error(ENOENT);
        key = impl_->drop_source(it->second);
    }
    if (impl_->release) impl_->release(key);
    return {};
}

Result<void> Kqueue::main_queue_event(int fd) {
    std::lock_guard lock(impl_->io_mutex);
    if (impl_->main_queues.contains(fd)) return {};
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;  // stays registered; one event per signal
    ev.data.u64 = epoll_token(EpollKind::MainQueue, fd);
    if (::epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) return last_os_error();
    impl_->main_queues.insert(fd);
    return {};
}

}  // namespace tarn
