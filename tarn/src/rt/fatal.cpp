#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "tarn/runtime.h"

namespace tarn::detail {

void fatal(std::string_view message) noexcept {
    // Plain write(2): the process may be in any state here.
    std::string_view parts[] = {message, "\n"};
    for (std::string_view part : parts) {
        while (!part.empty()) {
            ssize_t n = ::write(STDERR_FILENO, part.data(), part.size());
            if (n <= 0) break;
            part.remove_prefix(static_cast<size_t>(n));
        }
    }
    std::abort();
}

}  // namespace tarn::detail
