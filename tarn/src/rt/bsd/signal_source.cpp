#include "tarn/signal_source.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <string>

#include "rt/bsd/source_wait.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

// Per thread and signal: how many sources hold it blocked, and whether it was blocked
// before the first of them.
struct BlockHold {
    int holders = 0;
    bool was_blocked = false;
};
thread_local BlockHold t_holds[NSIG];

sigset_t only(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

void hold_block(int signal) {
    BlockHold& hold = t_holds[signal];
    if (hold.holders++ > 0) return;
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    hold.was_blocked = sigismember(&current, signal) == 1;
}

void release_block(int signal) {
    BlockHold& hold = t_holds[signal];
    if (--hold.holders > 0 || hold.was_blocked) return;
    const sigset_t set = only(signal);
    const timespec now{};
    while (::sigtimedwait(&set, nullptr, &now) == signal) {
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Process-wide, per signal: the one source that holds it, the disposition it replaced,
// and the thread (the holder's runtime thread, which blocks the signal) to which the
// handler passes a delivery that the kernel gave to another thread.
struct Claim {
    const SignalSource* holder = nullptr;
    struct sigaction previous {};
};
std::mutex g_claims_mutex;
Claim g_claims[NSIG];
std::atomic<pid_t> g_forward_to[NSIG];
// The process of that thread: a child made by fork() inherits the handler, not the
// thread.
std::atomic<pid_t> g_forward_in[NSIG];
std::atomic<int> g_handlers_running{0};

pid_t current_tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Runs in a thread that does not block the signal: sends it on to the holder's thread,
// where it waits blocked for the signalfd. Async-signal-safe.
void forward_signal(int signal) {
    g_handlers_running.fetch_add(1);
    const int saved_errno = errno;
    const pid_t to = g_forward_to[signal].load();
    const pid_t in = g_forward_in[signal].load();
    if (in != 0 && in != ::getpid()) {
        // A forked child before its fork handler has run (or made without one), where
        // no runtime waits for it: the signal gets the disposition it had before the
        // source, once this handler returns (it is blocked meanwhile).
        ::sigaction(signal, &g_claims[signal].previous, nullptr);
        ::raise(signal);
    } else if (to != 0 && to != current_tid()) {
        ::syscall(SYS_tgkill, ::getpid(), to, signal);
    }
    errno = saved_errno;
    g_handlers_running.fetch_sub(1);
}

// Ignoring SIGCHLD also has the kernel reap the children; a handler in its place keeps
// that only when asked.
int reaping_flags(int signal, const struct sigaction& previous) {
    if (signal != SIGCHLD) return 0;
    const bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
    return ignored || (previous.sa_flags & SA_NOCLDWAIT) ? SA_NOCLDWAIT : 0;
}

// Makes `source` the holder of its signal, on the calling thread, which must already
// block it; EBUSY while another source holds it.
Result<void> claim(const SignalSource& source) {
    const int signal = source.signal();
    std::lock_guard lock(g_claims_mutex);
    Claim& c = g_claims[signal];
    if (c.holder) return Unexpected(os_error(EBUSY));
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0) return Unexpected(last_os_error());
    struct sigaction forward {};
    forward.sa_handler = &forward_signal;
    forward.sa_flags = SA_RESTART | reaping_flags(signal, previous);
    sigfillset(&forward.sa_mask);
    // Where the handler sends the signal is known before it can run.
    g_forward_to[signal].store(current_tid());
    g_forward_in[signal].store(::getpid());
    if (::sigaction(signal, &forward, &c.previous) != 0) {
        g_forward_to[signal].store(0);
        g_forward_in[signal].store(0);
        return Unexpected(last_os_error());
    }
    c.holder = &source;
    return {};
}

// fork() copies this layer as it stood, with other threads' work in it mid-flight: a
// handler counted as running, a claim half made. The claims are held still while the
// process forks; the child then starts as a new process does: no holders, nothing
// counted, every held signal back to its earlier disposition, and the forking thread's
// mask as it was before its sources (a child forked on a runtime's thread would
// otherwise keep the signals blocked, SIGTERM included).
void hold_claims_for_fork() {
    g_claims_mutex.lock();
}
void release_claims_after_fork() {
    g_claims_mutex.unlock();
}
void start_child_afresh() {
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int signal = 1; signal < NSIG; ++signal) {
        Claim& c = g_claims[signal];
        if (c.holder) ::sigaction(signal, &c.previous, nullptr);
        c = Claim{};
        g_forward_to[signal].store(0);
        g_forward_in[signal].store(0);
        BlockHold& hold = t_holds[signal];
        if (hold.holders > 0 && !hold.was_blocked) sigaddset(&unblock, signal);
        hold = BlockHold{};
    }
    g_handlers_running.store(0);
    // A child has no pending signal to discard: fork() leaves its pending set empty.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    g_claims_mutex.unlock();  // locked by this thread in the parent before the fork
}

void reset_children_after_fork() {
    static const bool installed =
        ::pthread_atfork(&hold_claims_for_fork, &release_claims_after_fork, &start_child_afresh) ==
        0;
    (void)installed;
}

void unclaim(int signal) {
    std::lock_guard lock(g_claims_mutex);
    Claim& c = g_claims[signal];
    g_forward_to[signal].store(0);
    g_forward_in[signal].store(0);
    // A handler that read the old thread finishes forwarding before the previous
    // disposition is back, so nothing reaches that thread unblocked afterwards.
    while (g_handlers_running.load() != 0) {
    }
    ::sigaction(signal, &c.previous, nullptr);
    c = Claim{};
}

}  // namespace

Poll<Result<void>> SignalWait::poll(Context& cx) {
    SignalSource& s = *source_;
    return detail::wait_source(s.ctx_, cx, [&]() -> Result<void> {
        if (s.signal_ <= 0 || s.signal_ >= NSIG)
            return Unexpected(os_error(EINVAL));  // no mask to hold
        if (!s.blocked_on_) {
            reset_children_after_fork();
            // Blocked here before the handler goes in, so that the handler never runs
            // on this thread and sends the signal to itself.
            hold_block(s.signal_);
            const sigset_t set = only(s.signal_);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            if (Result<void> r = claim(s); !r) {
                release_block(s.signal_);
                return r;
            }
            s.blocked_on_ = pthread_self();
            s.held_in_ = ::getpid();
        }
        s.registered_with_ = detail::polling_runtime();
        return Tarn::register_signal(s.signal_, s.ctx_);
    });
}

SignalSource::~SignalSource() {
    // A copy that fork() gave a child holds nothing there: the child's signal layer
    // started empty, and the registration belongs to the parent's runtime, whose event
    // queue the child shares, so removing it here would take it from the parent.
    if (blocked_on_ && held_in_ != ::getpid()) return;
    if (ctx_.is_issued() && !detail::registration_gone(registered_with_)) {
        if (auto r = Tarn::unregister_signal(signal_); !r)
            detail::fatal("removing a signal registration failed: " + r.error().message());
    }
    if (!blocked_on_) return;
    unclaim(signal_);
    if (pthread_equal(*blocked_on_, pthread_self())) release_block(signal_);
}

}  // namespace tarn
