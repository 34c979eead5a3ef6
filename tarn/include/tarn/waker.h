// Wakers, poll contexts and the pollable-operation concept.
//
// A pollable operation is an object with `Poll<T> poll(Context&)`: it either finishes
// (returns a value) or arranges to be woken through the context's waker and returns
// an empty Poll. Tasks (coroutines, see task.h) await pollables with co_await.
#pragma once

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

namespace tarn {

struct RawWaker;

// The four operations of a waker, all callable from any thread.
struct WakerVTable {
    RawWaker (*clone)(const void* data);
    void (*wake)(const void* data);         // consumes the waker
    void (*wake_by_ref)(const void* data);  // leaves the waker alive
    void (*drop)(const void* data);
};

struct RawWaker {
    const void* data = nullptr;
    const WakerVTable* vtable = nullptr;
};

// An owned waker: copying clones, destruction drops, wake() consumes.
class Waker {
  public:
    explicit Waker(RawWaker raw) noexcept : raw_(raw) {}
    Waker(const Waker& other) : raw_(other.raw_.vtable->clone(other.raw_.data)) {}
    Waker(Waker&& other) noexcept : raw_(std::exchange(other.raw_, RawWaker{})) {}
    Waker& operator=(const Waker& other) {
        if (this != &other) *this = Waker(other);
        return *this;
    }
    Waker& operator=(Waker&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, RawWaker{});
        }
        return *this;
    }
    ~Waker() { reset(); }

    void wake() && {
        RawWaker raw = std::exchange(raw_, RawWaker{});
        raw.vtable->wake(raw.data);
    }
    void wake_by_ref() const { raw_.vtable->wake_by_ref(raw_.data); }

    // True when both wake the same thing (same data and operations).
    bool will_wake(const Waker& other) const noexcept {
        return raw_.data == other.raw_.data && raw_.vtable == other.raw_.vtable;
    }
    friend bool operator==(const Waker& a, const Waker& b) noexcept { return a.will_wake(b); }

    const RawWaker& raw() const noexcept { return raw_; }

  private:
    void reset() noexcept {
        if (raw_.vtable) raw_.vtable->drop(raw_.data);
        raw_ = {};
    }
    RawWaker raw_;
};

// What a poll is given: the waker of the task being polled.
class Context {
  public:
    explicit Context(const Waker& waker) noexcept : waker_(&waker) {}
    const Waker& waker() const noexcept { return *waker_; }

  private:
    const Waker* waker_;
};

// Result of one poll: a value when finished, empty while pending.
template <class T>
using Poll = std::optional<T>;

// Output of operations that finish without a value.
using Unit = std::monostate;

template <class P>
concept Pollable = requires(P& p, Context& cx) {
    typename decltype(p.poll(cx))::value_type;
    { p.poll(cx) } -> std::same_as<Poll<typename decltype(p.poll(cx))::value_type>>;
};

template <Pollable P>
using PollOutput = typename decltype(std::declval<P&>().poll(std::declval<Context&>()))::value_type;

}  // namespace tarn
