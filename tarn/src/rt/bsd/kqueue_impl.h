// The state behind a Kqueue: the epoll descriptor, the user-event queue with its
// eventfd, the interest kept per descriptor, the timers (one timerfd for them all),
// and the signal and main-queue registrations, each on a descriptor of its own.
#pragma once

#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "tarn/kqueue.h"

namespace tarn {

// epoll data: the user-event eventfd has a token of its own; every other descriptor
// carries its kind in the high half and its number in the low half.
inline constexpr uint64_t kUserToken = ~uint64_t{0};
enum class EpollKind : uint64_t { Io = 0, Source = 1, MainQueue = 2, Timers = 3 };

inline uint64_t epoll_token(EpollKind kind, int fd) noexcept {
    return static_cast<uint64_t>(kind) << 32 | static_cast<uint32_t>(fd);
}

struct DirectionInterest {
    uint64_t key = 0;
    uint64_t ext = 0;
    bool armed = false;
};

struct FdInterest {
    DirectionInterest read;
    DirectionInterest write;
    bool added = false;  // known to epoll
};

// A one-shot signal registration, on its own signalfd.
struct SourceRegistration {
    uint64_t ident;  // the signal number
    uint64_t key;
    uint64_t ext;  // the readiness record
};

// A one-shot timer waiting for its deadline.
struct TimerEntry {
    uint64_t id;
    uint64_t key;
    Duration time;  // the duration it was set to
};
// Monotonic deadline in nanoseconds, then the order of setting.
using DeadlineKey = std::pair<int64_t, uint64_t>;

struct Kqueue::Impl {
    int epfd = -1;
    int evfd = -1;
    ReleaseKey release = nullptr;

    // User events. Ids wait in `fifo` in the order posted. When the eventfd comes up
    // in epoll's turn, every id queued by then forms a turn (the first `turn` ids of
    // the fifo), handed out one per wait before epoll is asked again; ids posted
    // meanwhile wait for the eventfd's next turn. So a wake waits for at most one round
    // of the descriptors that were ready with it, as when each user event is a kernel
    // event of its own, rather than for one round per id queued ahead of it.
    std::mutex user_mutex;
    std::deque<uint64_t> fifo;
    std::unordered_set<uint64_t> pending;
    size_t turn = 0;         // changed by the waiting thread only, under the lock
    bool signalled = false;  // the eventfd holds a count for ids not yet in a turn
    bool closed = false;
    // The stop event waits in the fifo, not yet in a turn: the next wait starts a
    // turn at once instead of asking epoll. Whatever the sockets still hold is
    // dropped by the stop, so nothing is gained by serving them first. Set under
    // the lock; read by the waiting thread before it takes the lock.
    std::atomic<bool> stop_queued{false};

    std::mutex io_mutex;
    std::unordered_map<int, FdInterest> fds;
    std::unordered_map<int, SourceRegistration> sources;  // by their own descriptor
    std::unordered_map<uint64_t, int> signals;            // signal number -> descriptor
    std::unordered_set<int> main_queues;

    // Timers, earliest first, and each by its id. The timerfd is set for the earliest
    // deadline (`armed_for`; 0 while disarmed).
    std::map<DeadlineKey, TimerEntry> deadlines;
    std::unordered_map<uint64_t, std::map<DeadlineKey, TimerEntry>::iterator> timers;
    uint64_t next_timer_seq = 0;
    int timer_fd = -1;
    int64_t armed_for = 0;
    // When the timerfd fires, every timer due by then forms a turn: handed out one per
    // wait, earliest first, before epoll is asked again; the timerfd is set for the
    // rest when the turn ends. A timer removed meanwhile simply leaves the turn.
    // Changed by the waiting thread only, under io_mutex.
    bool timer_turn = false;
    int64_t timer_turn_until = 0;  // deadlines up to this are in the turn
    size_t timer_turn_left = 0;

    ~Impl() {
        for (auto& [fd, reg] : sources) ::close(fd);
        if (timer_fd >= 0) ::close(timer_fd);
        if (epfd >= 0) ::close(epfd);
        if (evfd >= 0) ::close(evfd);
    }

    void release_all(const std::vector<uint64_t>& keys) const {
        if (!release) return;
        for (uint64_t key : keys) release(key);
    }

    Result<void> arm(int fd, bool write, uint64_t key, uint64_t ext);
    // The readiness epoll reported for an interest descriptor, as one event.
    std::optional<KqueueEvent> take_io(int fd, uint32_t events);
    // The next user event of the turn under way, starting a new turn when `start`.
    std::optional<KqueueEvent> take_user(bool start);

    // Timers (kqueue_timers.cpp); callers hold io_mutex but for open_timer_fd, made
    // once with the queue. A timer set again replaces
    // the earlier setting (its key in `replaced_key`).
    Result<void> open_timer_fd();
    Result<void> add_timer(const TimerEvent& t, uint64_t& replaced_key);
    // The key of the removed timer, or nothing when none has that id.
    std::optional<uint64_t> remove_timer(uint64_t id);
    // Removes every timer; their keys.
    std::vector<uint64_t> drop_timers();
    // The timerfd fired: starts a turn of the timers due now; its first, if any.
    std::optional<KqueueEvent> start_timer_turn();
    // The next timer of the turn under way; nothing once it is over (and then the
    // timerfd is set for what is left).
    std::optional<KqueueEvent> next_timer_of_turn();
    // Sets the timerfd for the earliest deadline, or disarms it when there is none.
    Result<void> arm_timer_fd();

    // Signal registrations (kqueue_sources.cpp); callers hold io_mutex.
    Result<void> add_source(SourceRegistration reg, uint64_t& replaced_key);
    // Unregisters and closes the source's descriptor; returns its key.
    uint64_t drop_source(int fd);
    // The event of a source that epoll reported, or nothing when it was not really
    // due (it is then armed again).
    std::optional<KqueueEvent> take_source(int fd);
};

}  // namespace tarn
