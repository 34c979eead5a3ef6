#include <cerrno>
#include <string>

#include "rt/error_texts.h"
#include "tarn/result.h"

namespace tarn {

// Built once on first call. It maps each of three Errc values to its text, and any other value to
// the fallback text.
const std::error_category& error_category() noexcept {
    static const detail::ErrorTexts<Errc, 3> category(
        "tarn",
        {{
            {Errc::unexpected_eof, "EOF reached"},
            {Errc::stopped, "Runtime stopped"},
            {Errc::cancelled, "Task destroyed unfinished"},
        }},
        "Unknown runtime error");
    return category;
}

std::error_code make_error_code(Errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

// Wraps the current errno as an OS error code.
std::error_code last_os_error() noexcept {
    return os_error(errno);
}

}  // namespace tarn
