// Interface names as the kernel accepts them, and safe to hand to a tool as an argument.
#pragma once

#include <net/if.h>

#include <algorithm>
#include <string_view>

namespace tarn::detail {

// At most 15 bytes (IFNAMSIZ less the NUL), no blanks, '/' or ':', not "." or "..",
// and no leading '-' that a tool could take for an option.
inline bool valid_interface_name(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." ||
        name.front() == '-')
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c > ' ' && c < 0x7f && c != '/' && c != ':'; });
}

}  // namespace tarn::detail
