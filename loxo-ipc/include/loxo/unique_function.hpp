// A move-only owned callable: what the client stores for callbacks and handlers, so
// that they may capture move-only state (a promise, a unique_ptr). A small callable
// (a few pointers, as every adapter of the flat interface) is kept inline, so that
// queuing a request costs no allocation for its callback.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace loxo {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
    static constexpr std::size_t kInline = 4 * sizeof(void*);

    template <class F>
    static constexpr bool fits_inline =
        sizeof(F) <= kInline &&
        alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

  public:
    UniqueFunction() noexcept = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        UniqueFunction(F&& f)  // NOLINT(google-explicit-constructor): a callable is one
    {
        using Fn = std::decay_t<F>;
        if constexpr (fits_inline<Fn>) {
            ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
        } else {
            ::new (static_cast<void*>(storage_)) Fn*(new Fn(std::forward<F>(f)));
        }
        ops_ = &kOps<Fn>;
    }
    UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
    UniqueFunction& operator=(UniqueFunction&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    ~UniqueFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    R operator()(Args... args) { return ops_->call(storage_, std::forward<Args>(args)...); }

  private:
    struct Ops {
        R (*call)(void* storage, Args&&... args);
        void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
        void (*destroy)(void* storage) noexcept;
    };

    template <class Fn>
    static Fn& target(void* storage) noexcept {
        if constexpr (fits_inline<Fn>) {
            return *std::launder(static_cast<Fn*>(storage));
        } else {
            return **static_cast<Fn**>(storage);
        }
    }

    template <class Fn>
    static constexpr Ops kOps = {
        [](void* s, Args&&... args) -> R { return target<Fn>(s)(std::forward<Args>(args)...); },
        [](void* from, void* to) noexcept {
            if constexpr (fits_inline<Fn>) {
                ::new (to) Fn(std::move(target<Fn>(from)));
                target<Fn>(from).~Fn();
            } else {
                *static_cast<Fn**>(to) = *static_cast<Fn**>(from);
            }
        },
        [](void* s) noexcept {
            if constexpr (fits_inline<Fn>) {
                target<Fn>(s).~Fn();
            } else {
                delete &target<Fn>(s);
            }
        },
    };

    void take(UniqueFunction& other) noexcept {
        if (!other.ops_) return;
        other.ops_->move(other.storage_, storage_);
        ops_ = std::exchange(other.ops_, nullptr);
    }
    void reset() noexcept {
        if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
    }

    const Ops* ops_ = nullptr;
    alignas(std::max_align_t) unsigned char storage_[kInline];
};

}  // namespace loxo
