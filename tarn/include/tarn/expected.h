// A value or the error that stopped it being made: the result type of the runtime and
// of the client library. It has the interface of C++23's std::expected (has_value,
// value, error, value_or, and `Unexpected` to make the error side), so that a move to
// the standard type is a rename. Header-only: the protocol library uses it without
// linking the runtime.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarn {

// The error side of an Expected, kept apart so that a value and an error of the same
// type cannot be mistaken for each other.
template <class E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}

    const E& error() const& noexcept { return error_; }
    E& error() & noexcept { return error_; }
    E&& error() && noexcept { return std::move(error_); }

  private:
    E error_;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

// Thrown by value() of an Expected that holds an error.
template <class E>
class BadExpectedAccess : public std::exception {
  public:
    explicit BadExpectedAccess(E error) : error_(std::move(error)) {}
    const char* what() const noexcept override { return "bad Expected access: it holds an error"; }
    const E& error() const noexcept { return error_; }

  private:
    E error_;
};

template <class T, class E>
class [[nodiscard]] Expected {
  public:
    using value_type = T;
    using error_type = E;

    Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&> Expected(const Unexpected<G>& failure)
        : state_(std::in_place_index<1>, failure.error()) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Expected(Unexpected<G>&& failure)
        : state_(std::in_place_index<1>, std::move(failure).error()) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & {
        check();
        return std::get<0>(state_);
    }
    const T& value() const& {
        check();
        return std::get<0>(state_);
    }
    T&& value() && {
        check();
        return std::get<0>(std::move(state_));
    }
    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return has_value() ? std::get<0>(std::move(state_))
                           : static_cast<T>(std::forward<U>(fallback));
    }

    // Only when has_value(), and only the error() when not: a wrong side ends the
    // process at once rather than reading the other side's storage.
    T& operator*() & noexcept { return *side<0>(); }
    const T& operator*() const& noexcept { return *side<0>(); }
    T&& operator*() && noexcept { return std::move(*side<0>()); }
    T* operator->() noexcept { return side<0>(); }
    const T* operator->() const noexcept { return side<0>(); }

    const E& error() const& noexcept { return *side<1>(); }
    E& error() & noexcept { return *side<1>(); }
    E&& error() && noexcept { return std::move(*side<1>()); }

  private:
    void check() const {
        if (!has_value()) throw BadExpectedAccess<E>(std::get<1>(state_));
    }
    template <std::size_t I>
    auto* side() noexcept {
        if (state_.index() != I) std::terminate();
        return std::get_if<I>(&state_);
    }
    template <std::size_t I>
    const auto* side() const noexcept {
        if (state_.index() != I) std::terminate();
        return std::get_if<I>(&state_);
    }

    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <class G>
    requires std::is_constructible_v<E, const G&> Expected(const Unexpected<G>& failure)
        : error_(failure.error()) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Expected(Unexpected<G>&& failure)
        : error_(std::move(failure).error()) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    void value() const {
        if (error_) throw BadExpectedAccess<E>(*error_);
    }
    void operator*() const noexcept {}

    // Only when !has_value(); otherwise it ends the process.
    const E& error() const& noexcept {
        require_error();
        return *error_;
    }
    E& error() & noexcept {
        require_error();
        return *error_;
    }
    E&& error() && noexcept {
        require_error();
        return std::move(*error_);
    }

  private:
    void require_error() const noexcept {
        if (!error_) std::terminate();
    }

    std::optional<E> error_;
};

}  // namespace tarn
