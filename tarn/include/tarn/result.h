// Result type of every fallible runtime operation: a value or an error code.
#pragma once

#include <system_error>
#include <type_traits>

#include "tarn/expected.h"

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

// What the runtime's own operations return: a value or an operating-system or runtime
// error code.
template <class T>
using Result = Expected<T, std::error_code>;

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

}  // namespace tarn

template <>
struct std::is_error_code_enum<tarn::Errc> : std::true_type {};
