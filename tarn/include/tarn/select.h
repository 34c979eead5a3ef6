// Racing two pollable operations. Each poll tries them in an order drawn at random;
// the first found finished wins. The loser is not touched further: it keeps its own
// progress (a half-read frame, say) and can be polled again later.
#pragma once

#include <variant>

#include "tarn/waker.h"

namespace tarn {

namespace detail {
bool coin_flip() noexcept;
}

// Output: index 0 when `first` won, 1 when `second` won.
template <Pollable A, Pollable B>
class Race {
  public:
    using Output = std::variant<PollOutput<A>, PollOutput<B>>;
    Race(A& first, B& second) noexcept : a_(first), b_(second) {}

    Poll<Output> poll(Context& cx) {
        return detail::coin_flip() ? try_order<0>(cx) : try_order<1>(cx);
    }

  private:
    template <size_t First>
    Poll<Output> try_order(Context& cx) {
        if (auto r = try_one<First>(cx)) return r;
        return try_one<1 - First>(cx);
    }
    template <size_t I>
    Poll<Output> try_one(Context& cx) {
        if constexpr (I == 0) {
            if (auto v = a_.poll(cx)) return Output(std::in_place_index<0>, std::move(*v));
        } else {
            if (auto v = b_.poll(cx)) return Output(std::in_place_index<1>, std::move(*v));
        }
        return std::nullopt;
    }
    A& a_;
    B& b_;
};

// `auto won = co_await race(frame_recv, signal_wait);` — both must outlive the await.
template <Pollable A, Pollable B>
Race<A, B> race(A& first, B& second) noexcept {
    return Race<A, B>(first, second);
}

}  // namespace tarn
