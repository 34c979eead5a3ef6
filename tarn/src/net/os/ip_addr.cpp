/*
 * Converts between address text and IpAddr, which keeps a family flag and the raw network-order
 * bytes of either an IPv4 or an IPv6 address in one byte array; the v4 and v6 accessors copy those
 * bytes back out, so the caller picks the one that matches the flag.
 */
#include "tarn/ip_addr.h"

#include <arpa/inet.h>

#include <cstring>

namespace tarn {

std::optional<IpAddr> IpAddr::parse(std::string_view text) {
    // inet_pton wants a NUL-terminated string; no address text is longer than this.
    char buf[INET6_ADDRSTRLEN] = {};
    // Empty text, text too long to fit with its terminator, and text with an embedded NUL are all
    // refused, because inet_pton would stop at the NUL and parse only a prefix.
    if (text.empty() || text.size() >= sizeof(buf) || text.find('\0') != text.npos)
        return std::nullopt;
    std::memcpy(buf, text.data(), text.size());
    in_addr a4{};
    if (::inet_pton(AF_INET, buf, &a4) == 1) return from(a4);
    in6_addr a6{};
    if (::inet_pton(AF_INET6, buf, &a6) == 1) return from(a6);
    return std::nullopt;
}

IpAddr IpAddr::from(const in_addr& a) noexcept {
    IpAddr ip;
    ip.v4_ = true;
    std::memcpy(ip.bytes_.data(), &a, sizeof(a));
    return ip;
}

IpAddr IpAddr::from(const in6_addr& a) noexcept {
    IpAddr ip;
    ip.v4_ = false;
    std::memcpy(ip.bytes_.data(), &a, sizeof(a));
    return ip;
}

in_addr IpAddr::v4() const noexcept {
    in_addr a{};
    std::memcpy(&a, bytes_.data(), sizeof(a));
    return a;
}

in6_addr IpAddr::v6() const noexcept {
    in6_addr a{};
    std::memcpy(&a, bytes_.data(), sizeof(a));
    return a;
}

std::string IpAddr::to_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), buf, sizeof(buf));
    // A failing inet_ntop leaves the zeroed buffer untouched, so the result is then an empty
    // string.
    return buf;
}

}  // namespace tarn
