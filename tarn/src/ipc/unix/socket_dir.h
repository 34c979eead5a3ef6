// Where a named IPC socket lives: the listener binds and the socket connects under it.
#pragma once

#include <string_view>

namespace tarn {

inline constexpr std::string_view kSocketDir = "/tmp/";

}  // namespace tarn
