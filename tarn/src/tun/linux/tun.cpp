// The tunnel device (/dev/net/tun) and its configuration through a datagram socket.
#include "tarn/tun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "os/unique_fd.h"
#include "tun/linux/default_route.h"
#include "tun/linux/interface_name.h"
#include "tun/linux/route_command.h"

namespace tarn {
namespace {

constexpr const char* kTunDevice = "/dev/net/tun";

// An in6_ifreq (linux/ipv6.h, whose header clashes with the C library's).
struct In6IfReq {
    // Field order and types follow the kernel's in6_ifreq: address, prefix length, then interface
    // index.
    in6_addr addr;
    uint32_t prefixlen;
    int ifindex;
};

Result<ifreq> request_for(const std::string& name) {
    // A name that passes validation is shorter than IFNAMSIZ, so the copy below leaves a zeroed
    // byte after it as the terminator.
    if (!detail::valid_interface_name(name)) return Unexpected(os_error(EINVAL));
    ifreq req{};
    std::memcpy(req.ifr_name, name.data(), name.size());
    return req;
}

// An ioctl on a fresh datagram socket of `family`, closed again on every path.
template <class Request>
Result<void> interface_ioctl(int family, unsigned long op, Request& req) {
    detail::UniqueFd sock(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return Unexpected(last_os_error());
    if (::ioctl(sock.get(), op, &req) != 0) return Unexpected(last_os_error());
    return {};
}

// sockaddr_in fits inside sockaddr, so the bytes past it stay zero.
sockaddr to_sockaddr(in_addr a) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = a;
    sockaddr out{};
    std::memcpy(&out, &sin, sizeof(sin));
    return out;
}

Result<void> set_v4_address(ifreq req, in_addr address) {
    detail::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return Unexpected(last_os_error());
    // The address alone: mask /32, the peer of the point-to-point link the same address.
    in_addr all_ones{};
    all_ones.s_addr = INADDR_BROADCAST;
    const std::pair<unsigned long, sockaddr> steps[] = {
        {SIOCSIFADDR, to_sockaddr(address)},
        {SIOCSIFNETMASK, to_sockaddr(all_ones)},
        {SIOCSIFDSTADDR, to_sockaddr(address)},
    };
    // Steps run in order on one socket. A failure returns at once and leaves the earlier steps
    // applied.
    for (const auto& [op, value] : steps) {
        // req was taken by value, so each step overwrites ifr_addr only in this local copy.
        req.ifr_addr = value;
        if (::ioctl(sock.get(), op, &req) != 0) return Unexpected(last_os_error());
    }
    return {};
}

Result<void> set_v6_address(ifreq req, const in6_addr& address) {
    detail::UniqueFd sock(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return Unexpected(last_os_error());
    // The IPv6 request names the interface by index, so SIOCGIFINDEX fills ifr_ifindex from the
    // name first.
    if (::ioctl(sock.get(), SIOCGIFINDEX, &req) != 0) return Unexpected(last_os_error());
    // Prefix length 128 gives the address alone, as the /32 mask does for IPv4.
    In6IfReq in6{address, 128, req.ifr_ifindex};
    if (::ioctl(sock.get(), SIOCSIFADDR, &in6) != 0) return Unexpected(last_os_error());
    return {};
}

// The prefix may equal the family's maximum, which selects a single host, but not exceed it.
bool prefix_fits(const IpAddr& destination, uint64_t prefix) {
    return prefix <= destination.max_prefix();
}

bool is_limited_broadcast(const IpAddr& a) {
    return a.is_v4() && a.v4().s_addr == INADDR_BROADCAST;
}

}  // namespace

Result<Tun> Tun::create() {
    int fd = ::open(kTunDevice, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Unexpected(last_os_error());
    // Wrapped before the ioctl so that the early return below does not leave the descriptor open.
    SysSock sock = SysSock::from_raw_fd(fd);
    ifreq req{};
    // An empty name lets the kernel pick the interface name.
    req.ifr_flags = IFF_TUN | IFF_NO_PI;  // an empty name: the kernel picks the next "tunN"
    if (::ioctl(fd, TUNSETIFF, &req) != 0) return Unexpected(last_os_error());
    // Both default routes are read once, right after the device is made and before any route
    // through it is added, so later exclusions go via the gateways found now.
    return Tun(std::move(sock), detail::read_default_route(AF_INET),
               detail::read_default_route(AF_INET6));
}

Result<std::string> Tun::name() const {
    ifreq req{};
    if (::ioctl(sock_.as_raw_fd(), TUNGETIFF, &req) != 0) return Unexpected(last_os_error());
    // strnlen bounds the copy in case the kernel's name fills the array with no NUL.
    std::string name(req.ifr_name, ::strnlen(req.ifr_name, sizeof(req.ifr_name)));
    if (!detail::valid_interface_name(name)) return Unexpected(os_error(EINVAL));
    return name;
}

Result<void> Tun::set_mtu(uint16_t mtu) {
    // The setters look the name up from the device on each call instead of keeping it.
    auto name = this->name();
    if (!name) return Unexpected(name.error());
    auto req = request_for(*name);
    if (!req) return Unexpected(req.error());
    req->ifr_mtu = mtu;
    // The MTU ioctl goes through an IPv4 datagram socket whatever address family the device
    // carries.
    return interface_ioctl(AF_INET, SIOCSIFMTU, *req);
}

Result<void> Tun::set_address(const IpAddr& address) {
    auto name = this->name();
    if (!name) return Unexpected(name.error());
    auto req = request_for(*name);
    if (!req) return Unexpected(req.error());
    return address.is_v4() ? set_v4_address(*req, address.v4())
                           : set_v6_address(*req, address.v6());
}

Result<void> Tun::up() {
    auto name = this->name();
    if (!name) return Unexpected(name.error());
    auto req = request_for(*name);
    if (!req) return Unexpected(req.error());
    detail::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return Unexpected(last_os_error());
    // Read and extended: the kernel's own flags (point-to-point, no ARP, ...) stay.
    if (::ioctl(sock.get(), SIOCGIFFLAGS, &*req) != 0) return Unexpected(last_os_error());
    // The cast is needed because the bitwise OR promotes the short flags to int.
    req->ifr_flags = static_cast<short>(req->ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(sock.get(), SIOCSIFFLAGS, &*req) != 0) return Unexpected(last_os_error());
    return {};
}

Result<void> Tun::add_route(const IpAddr& destination, uint64_t prefix) {
    // The prefix is checked before ip is run, so a prefix larger than the family allows fails with
    // EINVAL.
    if (!prefix_fits(destination, prefix)) return Unexpected(os_error(EINVAL));
    auto name = this->name();
    if (!name) return Unexpected(name.error());
    auto added = detail::run_ip(detail::device_route_args("add", destination, prefix, *name));
    if (!added) return Unexpected(added.error());
    if (added->success()) return {};
    // A route to the destination exists already: make it go through the device.
    if (added->err.find("File exists") == std::string::npos)
        return Unexpected(make_error_code(RouteErrc::add_failed));
    // "change" replaces the existing route so that it goes through this device.
    auto changed = detail::run_ip(detail::device_route_args("change", destination, prefix, *name));
    if (!changed) return Unexpected(changed.error());
    if (!changed->success()) return Unexpected(make_error_code(RouteErrc::add_failed));
    return {};
}

Result<void> Tun::exclude_route(const IpAddr& destination, uint64_t prefix) {
    if (!prefix_fits(destination, prefix)) return Unexpected(os_error(EINVAL));
    // Picks the default route of the destination's family, as captured when the device was
    // created.
    const std::optional<DefaultRoute>& via = destination.is_v4() ? default_v4_ : default_v6_;
    // With no default route for that family, or for the limited broadcast address, nothing is
    // added or recorded and the call still succeeds.
    if (!via || is_limited_broadcast(destination)) return {};
    ExcludedRoutes::Entry entry{destination, prefix, *via};
    auto added = detail::run_ip(detail::gateway_route_args("add", entry));
    if (!added) return Unexpected(added.error());
    if (!added->success()) return Unexpected(make_error_code(RouteErrc::exclude_failed));
    // Recorded only after ip succeeded, so the destructor deletes only routes that were actually
    // added here.
    excluded_.record(std::move(entry));
    return {};
}

Result<std::pair<TunHalf, TunHalf>> Tun::split() && {
    // Duplicating the device descriptor gives each half its own descriptor for the same open
    // device.
    int dup_fd = ::fcntl(sock_.as_raw_fd(), F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) {
        const std::error_code err = last_os_error();
        Tun gone(std::move(*this));  // deletes the excluded routes, closes the device
        return Unexpected(err);
    }
    // Both halves share one ExcludedRoutes, so its destructor deletes the recorded routes when the
    // last half holding it is gone.
    auto shared = std::make_shared<ExcludedRoutes>(std::move(excluded_));
    return std::pair<TunHalf, TunHalf>(TunHalf(std::move(sock_), shared),
                                       TunHalf(SysSock::from_raw_fd(dup_fd), shared));
}

// A clone shares the same ExcludedRoutes, so the routes stay in place while any clone lives.
Result<TunHalf> TunHalf::try_clone() const {
    int dup_fd = ::fcntl(sock_.as_raw_fd(), F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) return Unexpected(last_os_error());
    return TunHalf(SysSock::from_raw_fd(dup_fd), excluded_);
}

}  // namespace tarn
