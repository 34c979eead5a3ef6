// The address of a Unix stream socket for the tests' raw peers, filled in one place.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace tarn::test {

// The address of the socket file at `path`, or none when the path does not fit.
inline std::optional<sockaddr_un> unix_address(std::string_view path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// The address as bind() and connect() take it.
inline const sockaddr* as_sockaddr(const sockaddr_un& addr) {
    return reinterpret_cast<const sockaddr*>(&addr);
}

}  // namespace tarn::test
