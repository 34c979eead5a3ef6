// A tunnel device and the routes through it and around it.
//
//   auto tun = Tun::create();               // a new "tunN" device
//   tun->set_address(*IpAddr::parse("10.7.0.2"));
//   tun->set_mtu(1380);
//   tun->up();
//   tun->exclude_route(server, 32);         // the tunnel's own server: via the old gateway
//   tun->add_route(*IpAddr::parse("0.0.0.0"), 1);
//
// Routes are changed with iproute2's `ip`, run directly (never through a shell) with a
// fixed environment; every operation blocks its caller while it runs. Routes excluded
// from the tunnel are deleted again when the device (or the last of its split halves)
// goes. Every failure comes back as an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tarn/ip_addr.h"
#include "tarn/result.h"
#include "tarn/sys_sock.h"

namespace tarn {

// Route commands that ran but failed.
enum class RouteErrc {
    add_failed = 1,  // "Error adding route"
    exclude_failed,  // "Error excluding route"
};
std::error_code make_error_code(RouteErrc e) noexcept;

// A default route as the kernel reports it.
struct DefaultRoute {
    std::string interface;
    IpAddr gateway;
};

// The destinations routed around the tunnel, each through the default route of its
// family at the time. Destroying the list deletes exactly the routes it added.
class ExcludedRoutes {
  public:
    struct Entry {
        IpAddr destination;
        uint64_t prefix;
        DefaultRoute via;
    };

    ExcludedRoutes() = default;
    ExcludedRoutes(ExcludedRoutes&& other) noexcept;
    ExcludedRoutes& operator=(ExcludedRoutes&&) = delete;
    ~ExcludedRoutes();

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    void record(Entry entry) { entries_.push_back(std::move(entry)); }

  private:
    std::vector<Entry> entries_;
};

class TunHalf;

class Tun {
  public:
    // Opens a new device (the kernel chooses its name) and reads the default routes.
    static Result<Tun> create();

    Tun(Tun&&) noexcept = default;
    Tun& operator=(Tun&&) = delete;

    // The interface name, at most 15 bytes.
    Result<std::string> name() const;
    Result<void> set_mtu(uint16_t mtu);
    // Gives the interface the address alone (/32 or /128). On Linux the ioctl sets the
    // interface's IPv4 address (a second call replaces it); IPv6 addresses accumulate.
    Result<void> set_address(const IpAddr& address);
    // Raises the interface, keeping every flag it has.
    Result<void> up();
    // Routes destination/prefix through the device; an existing route to the same
    // destination is changed to go through it.
    Result<void> add_route(const IpAddr& destination, uint64_t prefix);
    // Routes destination/prefix through the default route of its family and records it.
    // Nothing to do without such a route, and for 255.255.255.255.
    Result<void> exclude_route(const IpAddr& destination, uint64_t prefix);
    // Two handles on the device that share the exclusions.
    Result<std::pair<TunHalf, TunHalf>> split() &&;

    const std::optional<DefaultRoute>& default_v4() const noexcept { return default_v4_; }
    const std::optional<DefaultRoute>& default_v6() const noexcept { return default_v6_; }
    const ExcludedRoutes& excluded() const noexcept { return excluded_; }
    // The device itself: reads and writes are whole IP packets.
    SysSock& socket() noexcept { return sock_; }

  private:
    Tun(SysSock sock, std::optional<DefaultRoute> v4, std::optional<DefaultRoute> v6) noexcept
        : sock_(std::move(sock)), default_v4_(std::move(v4)), default_v6_(std::move(v6)) {}

    SysSock sock_;
    std::optional<DefaultRoute> default_v4_;
    std::optional<DefaultRoute> default_v6_;
    ExcludedRoutes excluded_;
};

// One handle of a split device.
class TunHalf {
  public:
    TunHalf(SysSock sock, std::shared_ptr<ExcludedRoutes> excluded) noexcept
        : sock_(std::move(sock)), excluded_(std::move(excluded)) {}
    TunHalf(TunHalf&&) noexcept = default;
    TunHalf& operator=(TunHalf&&) noexcept = default;

    // A further handle: a duplicate descriptor sharing the exclusions.
    Result<TunHalf> try_clone() const;

    SysSock& socket() noexcept { return sock_; }
    const ExcludedRoutes& excluded() const noexcept { return *excluded_; }

  private:
    SysSock sock_;
    std::shared_ptr<ExcludedRoutes> excluded_;
};

}  // namespace tarn

template <>
struct std::is_error_code_enum<tarn::RouteErrc> : std::true_type {};
