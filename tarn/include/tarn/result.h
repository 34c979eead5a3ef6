// Result type of every fallible runtime operation: a value or an error code.
#pragma once

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarn {

// Errors of the runtime itself; operating-system errors use std::system_category().
enum class Errc {
    unexpected_eof = 1,  // "EOF reached": the stream ended inside a read that needed more
    stopped,             // the runtime's reactor has ended; nothing posted to it would run
    cancelled,           // the task was destroyed unfinished by a stop
};

const std::error_category& error_category() noexcept;
std::error_code make_error_code(Errc e) noexcept;

// The error number of the last failed system call (errno), as an error code.
std::error_code last_os_error() noexcept;
inline std::error_code os_error(int err) noexcept {
    return {err, std::system_category()};
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(std::error_code err) : v_(std::in_place_index<1>, err) {}
    Result(Errc err) : v_(std::in_place_index<1>, make_error_code(err)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; an empty code when the result holds a value.
    std::error_code error() const noexcept { return ok() ? std::error_code{} : std::get<1>(v_); }

  private:
    std::variant<T, std::error_code> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(std::error_code err) : err_(err) {}
    Result(Errc err) : err_(make_error_code(err)) {}

    bool ok() const noexcept { return !err_; }
    explicit operator bool() const noexcept { return ok(); }
    std::error_code error() const noexcept { return err_; }

  private:
    std::error_code err_;
};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

}  // namespace tarn

template <>
struct std::is_error_code_enum<tarn::Errc> : std::true_type {};
