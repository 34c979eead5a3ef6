// Where the daemon's socket is: one answer for the client library and the development
// daemon.
#pragma once

#include <cstdlib>
#include <string>

namespace loxo {

inline constexpr const char* kDefaultSocketPath = "/tmp/loxo_service";
// When set and not empty, replaces the whole default path (development and tests).
inline constexpr const char* kSocketPathVariable = "LOXO_SOCKET_PATH";

// $LOXO_SOCKET_PATH, or the default path.
inline std::string socket_path() {
    const char* path = std::getenv(kSocketPathVariable);
    return path && *path ? path : kDefaultSocketPath;
}

}  // namespace loxo
