// The runtime's kernel event queue: user events posted from any thread, and one-shot
// read and write interest in descriptors, taken one event per wait.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tarn/result.h"

namespace tarn {

// A posted user event. `key` carries the same value as `id`.
struct UserEvent {
    uint64_t id;
    uint64_t key;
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

using KqueueEvent = std::variant<UserEvent, ReadEvent, WriteEvent>;
std::ostream& operator<<(std::ostream& os, const KqueueEvent& ev);

class Kqueue {
  public:
    // The user-event id that stops a reactor.
    static constexpr uint64_t kStopId = ~uint64_t{0};
    // Called with the key of an interest registration that goes away without firing.
    using ReleaseKey = void (*)(uint64_t key);

    static Result<Kqueue> create(ReleaseKey release = nullptr);
    Kqueue(Kqueue&&) noexcept;
    Kqueue& operator=(Kqueue&&) noexcept;
    ~Kqueue();

    // Posts user event `id`; posts of one id not yet taken are delivered once.
    // Any thread. Fails with Errc::stopped once the stop event has been taken.
    Result<void> push(uint64_t id);

    // One-shot interest in `fd` becoming readable / writable; replaces an earlier
    // registration of the same direction. Read and write interest are independent.
    Result<void> read_event(int fd, uint64_t key, uint64_t ext);
    Result<void> write_event(int fd, uint64_t key, uint64_t ext);

    // Drops every interest in `fd`; call before the descriptor is closed.
    void forget(int fd);
    // Drops every interest of every descriptor.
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
