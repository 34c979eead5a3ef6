// The runtime's kernel event queue: user events posted from any thread, one-shot read
// and write interest in descriptors, one-shot timers and signals, and the main queue's
// standing registration, taken one event per wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tarn/result.h"

namespace tarn {

// A span of time as the queue takes it: whole seconds and the nanoseconds below one.
struct Duration {
    uint64_t secs = 0;
    uint32_t nanos = 0;

    // Whole microseconds, or nothing when the count does not fit a signed 64-bit value.
    std::optional<int64_t> micros() const noexcept;
    friend bool operator==(const Duration&, const Duration&) = default;
};

// A posted user event. `key` carries the same value as `id`.
struct UserEvent {
    uint64_t id;
    uint64_t key;
};

// A one-shot timer fired. `id` is the address of its readiness record, `key` the task.
struct TimerEvent {
    uint64_t id;
    uint64_t key;
    Duration time;
};

// A descriptor became readable or writable. `key` names the waiting task, `ext` the
// address of its readiness record; `err` is present when the event carried end of
// file, and then holds the socket's pending error (0 when none).
struct IoEvent {
    int fd;
    uint64_t key;
    uint64_t ext;
    std::optional<uint32_t> err;
};
struct ReadEvent : IoEvent {};
struct WriteEvent : IoEvent {};

// The main queue's descriptor was signalled: callables wait to be run.
struct MainQueueEvent {
    int fd;
    uint64_t key;
};

// A signal was delivered. `key` names the waiting task, `ext` its readiness record.
struct SignalEvent {
    uint32_t signal;
    uint64_t key;
    uint64_t ext;
};

using KqueueEvent =
    std::variant<UserEvent, TimerEvent, ReadEvent, WriteEvent, MainQueueEvent, SignalEvent>;
std::ostream& operator<<(std::ostream& os, const KqueueEvent& ev);

class Kqueue {
  public:
    // The user-event id that stops a reactor.
    static constexpr uint64_t kStopId = ~uint64_t{0};
    // Called with the key of a registration that goes away without firing.
    using ReleaseKey = void (*)(uint64_t key);

    static Result<Kqueue> create(ReleaseKey release = nullptr);
    Kqueue(Kqueue&&) noexcept;
    Kqueue& operator=(Kqueue&&) noexcept;
    ~Kqueue();

    // Posts user event `id`; posts of one id not yet taken are delivered once.
    // Any thread. Fails with Errc::stopped once the stop event has been taken.
    // The stop event and the user events queued ahead of it are handed out before
    // any further descriptor event: a stop never waits for a round of busy sockets.
    Result<void> push(uint64_t id);

    // One-shot interest in `fd` becoming readable / writable; replaces an earlier
    // registration of the same direction. Read and write interest are independent.
    Result<void> read_event(int fd, uint64_t key, uint64_t ext);
    Result<void> write_event(int fd, uint64_t key, uint64_t ext);

    // One-shot timer (by `id`) or signal (by number) registration; one of the same
    // identity is replaced, its key released. A timer of 2^63 microseconds or more
    // ends the process ("Timer value too large"); one below a microsecond fires at
    // once. Other kinds go to push, read_event, write_event or main_queue_event.
    Result<void> add(const KqueueEvent& ev);
    // Removes a timer or signal registration that has not fired (ENOENT when there is
    // none) and releases its key. Other kinds: EINVAL.
    Result<void> remove(const KqueueEvent& ev);

    // Standing interest in the main queue's descriptor (an eventfd): every signal of it
    // gives one MainQueueEvent, and the counter is read here. Registering it again
    // changes nothing.
    Result<void> main_queue_event(int fd);

    // How many timers wait to fire (set, neither fired nor removed). Any thread.
    std::size_t timer_count() const;

    // Drops every interest in `fd`; call before the descriptor is closed.
    void forget(int fd);
    // Drops every registration.
    void forget_all();

    // Waits without time limit for one event. An interrupted wait is retried.
    Result<KqueueEvent> wait();

    // Refuses further posts (Errc::stopped) and returns the ids still queued.
    std::vector<uint64_t> close_user_queue();

  private:
    struct Impl;
    explicit Kqueue(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarn
