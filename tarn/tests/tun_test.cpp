/*
 * Checks the Tun device wrapper against what the kernel reports, with every test body run on a
 * thread of its own inside a new network namespace, so the devices, addresses and routes it makes
 * vanish when that thread ends. The kernel's view is read independently of Tun: routes through the
 * `ip` command, flags and MTU through ioctl on a datagram socket, and addresses through
 * getifaddrs. TunTest::SetUp probes in a throwaway namespace whether a namespace, a TUN device and
 * `ip` are available, and skips the test otherwise. add_uplink gives a namespace default routes of
 * both families; it has to run before the Tun that should see them is created.
 */
#include "tarn/tun.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/command.h"
#include "tun/linux/route_command.h"

namespace tarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A bad literal fails the test but still yields a default-constructed IpAddr, so the test goes on
// and reports its later checks too.
IpAddr ip(const char* text) {
    auto a = IpAddr::parse(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddr{});
}

// Runs `body` on a thread of its own inside a new network namespace, which ends with
// the thread. Network namespaces belong to threads, and `ip` started from that thread
// works in it too. Fails with the error number when the kernel refuses.
int in_new_network_namespace(const std::function<void()>& body) {
    // Written on the new thread and read only after join, so the two threads never touch it at
    // once.
    int err = 0;
    std::thread t([&] {
        // unshare moves only this thread into the new namespace, so the calling thread and the
        // rest of the test program stay in the old one.
        if (::unshare(CLONE_NEWNET) != 0) {
            err = errno;
            return;
        }
        body();
    });
    t.join();
    return err;
}

// Runs `ip` with `args`; its standard output, the test failing when it fails.
std::string run_ip(std::vector<std::string> args) {
    // Two separate checks: the command could not be run at all, or it ran and exited with a
    // failure.
    auto r = detail::run_ip(args);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    // The empty result can still satisfy an IsEmpty check, but the failed EXPECT has already
    // marked the test.
    if (!r) return "";
    EXPECT_TRUE(r->success()) << "ip " << ::testing::PrintToString(args) << ": " << r->err;
    return r->out;
}

// The routes of the main table to exactly this destination, as `ip` lists them.
std::string routes_to(const std::string& destination) {
    const char* family = destination.find(':') == std::string::npos ? "-4" : "-6";
    return run_ip({family, "route", "show", "exact", destination});
}

// The interface's flags (SIOCGIFFLAGS) or MTU (SIOCGIFMTU) as the kernel reports them.
ifreq interface_query(const std::string& name, unsigned long op) {
    ifreq req{};
    // The value-initialised request keeps its last byte zero, so the name stays terminated even
    // when it is too long.
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // On failure the test is marked and the request comes back with its fields still zero.
    EXPECT_EQ(::ioctl(sock, op, &req), 0);
    ::close(sock);
    return req;
}
// "address/prefix" of every address of the interface.
std::vector<std::string> interface_addresses(const std::string& name) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    EXPECT_EQ(::getifaddrs(&list), 0);
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Entries without an address or netmask are skipped, since no prefix can be computed for
        // them.
        if (name != a->ifa_name || a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
        int prefix = 0;
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
            prefix = __builtin_popcount(mask->sin_addr.s_addr);
            out.push_back(IpAddr::from(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                              .to_string() +
                          "/" + std::to_string(prefix));
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* mask = reinterpret_cast<const sockaddr_in6*>(a->ifa_netmask);
            // Summed over all 16 bytes: a mask of ffff:ffff:ffff:ffff:: gives 8 × 8 = 64.
            for (uint8_t byte : mask->sin6_addr.s6_addr) prefix += __builtin_popcount(byte);
            auto addr = IpAddr::from(reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
            // Link-local addresses are dropped, so only the addresses a test set itself are
            // compared.
            if (addr.to_string().starts_with("fe80:")) continue;  // the kernel's own
            out.push_back(addr.to_string() + "/" + std::to_string(prefix));
        }
    }
    ::freeifaddrs(list);
    return out;
}

// Each test runs in a network namespace of its own, so the machine's interfaces and
// routes are never touched. Skipped where the kernel or the machine does not allow one.
struct TunTest : ::testing::Test {
    // The probe's device lives in a namespace that ends with the probe's thread, so it never shows
    // up in a test's own namespace. Later failing checks overwrite `refused`, so the last
    // failure's reason is the one reported.
    void SetUp() override {
        std::string refused;
        int err = in_new_network_namespace([&] {
            int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                refused = std::string("/dev/net/tun: ") + std::strerror(errno);
                return;
            }
            ifreq req{};
            // The name is left empty, so the kernel chooses it.
            req.ifr_flags = IFF_TUN | IFF_NO_PI;
            if (::ioctl(fd, TUNSETIFF, &req) != 0)
                refused = std::string("creating a TUN device: ") + std::strerror(errno);
            ::close(fd);
            if (::access(detail::kIpCommand.c_str(), X_OK) != 0)
                refused = detail::kIpCommand + " is missing (iproute2)";
        });
        // When unshare fails, the body never ran and `refused` is still empty, so this is the only
        // reason given.
        if (err != 0) refused = std::string("a new network namespace: ") + std::strerror(err);
        if (!refused.empty())
            GTEST_SKIP() << "TUN tests need a network namespace of their own, /dev/net/tun and "
                            "CAP_SYS_ADMIN and CAP_NET_ADMIN (run as root); here: "
                         << refused;
    }

    // The body's own assertions run on the other thread and return only from the body; this ASSERT
    // fails only when the namespace itself could not be made.
    void in_namespace(const std::function<void()>& body) {
        ASSERT_EQ(in_new_network_namespace(body), 0);
    }

    // An interface "uplink" carrying the default routes through 192.0.2.254 (metric 100)
    // and 2001:db8::fe, as a machine's own network would.
    static void add_uplink(bool v6_gateway = true) {
        // The uplink is itself a TUN device made by `ip`, so no real hardware is needed; `nodad`
        // below makes the IPv6 address usable at once instead of tentative.
        run_ip({"tuntap", "add", "mode", "tun", "name", "uplink"});
        run_ip({"link", "set", "uplink", "up"});
        run_ip({"addr", "add", "192.0.2.1/24", "dev", "uplink"});
        run_ip({"route", "add", "default", "via", "192.0.2.254", "dev", "uplink", "metric", "100"});
        run_ip({"-6", "addr", "add", "2001:db8::1/64", "dev", "uplink", "nodad"});
        if (v6_gateway)
            run_ip({"-6", "route", "add", "default", "via", "2001:db8::fe", "dev", "uplink"});
        else
            run_ip({"-6", "route", "add", "default", "dev", "uplink"});
    }
};

// Names are counted per namespace, so the first device here is tun0 and the next tun1; the SetUp
// probe's device was in another namespace and takes no name from them.
TEST_F(TunTest, OpensADeviceThatTheKernelNames) {
    in_namespace([] {
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value()) << tun.error().message();
        auto name = tun->name();
        ASSERT_TRUE(name.has_value()) << name.error().message();
        EXPECT_EQ(*name, "tun0");
        EXPECT_NE(::if_nametoindex(name->c_str()), 0u);
        EXPECT_TRUE(::fcntl(tun->socket().as_raw_fd(), F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(::fcntl(tun->socket().as_raw_fd(), F_GETFD) & FD_CLOEXEC);
        // A fresh namespace has no default route of either family.
        EXPECT_FALSE(tun->default_v4());
        EXPECT_FALSE(tun->default_v6());

        auto second = Tun::create();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->name().value(), "tun1");
    });
}

TEST_F(TunTest, ConfiguresTheInterfaceAndKeepsTheFlagsItHas) {
    in_namespace([] {
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        const std::string name = tun->name().value();

        ASSERT_TRUE(tun->set_mtu(1380).has_value());
        EXPECT_EQ(interface_query(name, SIOCGIFMTU).ifr_mtu, 1380);
        ASSERT_TRUE(tun->set_address(ip("10.7.0.2")).has_value());
        ASSERT_TRUE(tun->set_address(ip("fd00:7::2")).has_value());
        // Each address comes back as a host prefix, /32 for IPv4 and /128 for IPv6.
        EXPECT_THAT(interface_addresses(name),
                    ::testing::UnorderedElementsAre("10.7.0.2/32", "fd00:7::2/128"));

        const short before = interface_query(name, SIOCGIFFLAGS).ifr_flags;
        EXPECT_TRUE(before & IFF_POINTOPOINT);
        EXPECT_FALSE(before & IFF_UP);
        ASSERT_TRUE(tun->up().has_value());
        const short after = interface_query(name, SIOCGIFFLAGS).ifr_flags;
        // IFF_RUNNING is masked because the kernel may set it once the link is up; the rest must
        // equal the old flags plus IFF_UP, so up() keeps IFF_POINTOPOINT and every other flag.
        EXPECT_EQ(after & ~IFF_RUNNING, before | IFF_UP);
    });
}

TEST_F(TunTest, FailuresComeBackAsErrors) {
    in_namespace([] {
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        add_uplink();
        // `tun` was created before the uplink and knows no default route; the exclusion case below
        // uses `fresh`, which has a gateway to exclude through.
        auto fresh = Tun::create();  // one that knows the default routes
        ASSERT_TRUE(fresh.has_value());
        struct Case {
            const char* name;
            std::function<Result<void>()> call;
            std::error_code expected;
        };
        const Case cases[] = {
            {"an MTU below the minimum", [&] { return tun->set_mtu(0); }, os_error(EINVAL)},
            {"an IPv4 prefix over 32", [&] { return tun->add_route(ip("10.0.0.0"), 33); },
             os_error(EINVAL)},
            {"an IPv6 prefix over 128", [&] { return tun->add_route(ip("fd00::"), 129); },
             os_error(EINVAL)},
            {"an excluded prefix over 32",
             [&] { return fresh->exclude_route(ip("198.51.100.0"), 1ull << 40); },
             os_error(EINVAL)},
            {"a destination with host bits set", [&] { return tun->add_route(ip("10.0.0.1"), 8); },
             make_error_code(RouteErrc::add_failed)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call().error(), c.expected);
        }
        EXPECT_EQ(make_error_code(RouteErrc::add_failed).message(), "Error adding route");
        EXPECT_EQ(make_error_code(RouteErrc::exclude_failed).message(), "Error excluding route");
        // A refused exclusion records nothing.
        EXPECT_THAT(fresh->excluded().entries(), IsEmpty());
    });
}

TEST_F(TunTest, ReadsTheDefaultRoutesFromTheKernel) {
    in_namespace([] {
        add_uplink();
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        // Tun::create reads the default routes once; routes added later are seen only by a Tun
        // created after them.
        ASSERT_TRUE(tun->default_v4());
        EXPECT_EQ(tun->default_v4()->interface, "uplink");
        EXPECT_EQ(tun->default_v4()->gateway, ip("192.0.2.254"));
        ASSERT_TRUE(tun->default_v6());
        EXPECT_EQ(tun->default_v6()->interface, "uplink");
        EXPECT_EQ(tun->default_v6()->gateway, ip("2001:db8::fe"));

        // Of two default routes the one of lower metric carries the traffic; one of another
        // table carries none of it, whatever its metric.
        run_ip({"route", "add", "default", "via", "192.0.2.252", "dev", "uplink", "metric", "1",
                "table", "100"});
        run_ip({"route", "add", "default", "via", "192.0.2.253", "dev", "uplink", "metric", "5"});
        // The metric-5 route wins over the uplink's metric 100, and the metric-1 route of table
        // 100 is ignored because only the main table counts.
        EXPECT_EQ(Tun::create()->default_v4()->gateway, ip("192.0.2.253"));
    });
}

TEST_F(TunTest, ADefaultRouteWithoutGatewayIsNoneAndExcludesNothing) {
    in_namespace([] {
        add_uplink(/*v6_gateway=*/false);
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        EXPECT_TRUE(tun->default_v4());
        // A default route with no gateway counts as none.
        EXPECT_FALSE(tun->default_v6());
        // With no IPv6 gateway, the exclusion succeeds but adds no route and records nothing.
        EXPECT_TRUE(tun->exclude_route(ip("2001:db8:5::"), 48).has_value());
        // The limited broadcast address is accepted but never routed around, even though an IPv4
        // gateway exists.
        EXPECT_TRUE(tun->exclude_route(ip("255.255.255.255"), 32).has_value());
        EXPECT_THAT(tun->excluded().entries(), IsEmpty());
        EXPECT_THAT(routes_to("2001:db8:5::/48"), IsEmpty());
        EXPECT_THAT(routes_to("255.255.255.255/32"), IsEmpty());
    });
}

TEST_F(TunTest, AddsRoutesThroughTheDeviceAndTakesOverExistingOnes) {
    in_namespace([] {
        add_uplink();
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        ASSERT_TRUE(tun->up().has_value());
        const std::string dev = "dev " + tun->name().value();

        ASSERT_TRUE(tun->add_route(ip("10.0.0.0"), 8).has_value());
        EXPECT_THAT(routes_to("10.0.0.0/8"), HasSubstr(dev));
        ASSERT_TRUE(tun->add_route(ip("fd10::"), 64).has_value());
        EXPECT_THAT(routes_to("fd10::/64"), HasSubstr(dev));

        // Taken over: still one route, now through the device.
        run_ip({"route", "add", "172.16.0.0/12", "via", "192.0.2.9", "dev", "uplink"});
        // The uplink's existing route to the same prefix is replaced rather than duplicated, which
        // the Not(HasSubstr("uplink")) check confirms.
        ASSERT_TRUE(tun->add_route(ip("172.16.0.0"), 12).has_value());
        const std::string taken = routes_to("172.16.0.0/12");
        EXPECT_THAT(taken, HasSubstr(dev));
        EXPECT_THAT(taken, ::testing::Not(HasSubstr("uplink")));
    });
}

TEST_F(TunTest, ExcludesRoutesAndUndoesExactlyThose) {
    in_namespace([] {
        add_uplink();
        // Someone else's route, which the device must neither record nor delete.
        run_ip({"route", "add", "203.0.113.0/24", "via", "192.0.2.254", "dev", "uplink"});
        {
            // Dropping `tun` at the end of this block removes the routes it recorded, and only
            // those.
            auto tun = Tun::create();
            ASSERT_TRUE(tun.has_value());
            ASSERT_TRUE(tun->exclude_route(ip("198.51.100.0"), 24).has_value());
            ASSERT_TRUE(tun->exclude_route(ip("2001:db8:5::"), 48).has_value());
            // An exclusion routes the prefix through the default gateway and its interface,
            // outside the device.
            EXPECT_THAT(routes_to("198.51.100.0/24"), HasSubstr("via 192.0.2.254 dev uplink"));
            EXPECT_THAT(routes_to("2001:db8:5::/48"), HasSubstr("via 2001:db8::fe dev uplink"));

            // A prefix that someone else already routes is refused and left unrecorded, and so is
            // a second exclusion of the same prefix.
            EXPECT_EQ(tun->exclude_route(ip("203.0.113.0"), 24).error(),
                      make_error_code(RouteErrc::exclude_failed));
            EXPECT_EQ(tun->exclude_route(ip("198.51.100.0"), 24).error(),
                      make_error_code(RouteErrc::exclude_failed));
            EXPECT_TRUE(tun->exclude_route(ip("255.255.255.255"), 32).has_value());
            ASSERT_EQ(tun->excluded().entries().size(), 2u);
            EXPECT_EQ(tun->excluded().entries()[0].destination, ip("198.51.100.0"));
            EXPECT_EQ(tun->excluded().entries()[1].via.gateway, ip("2001:db8::fe"));

            // Replaced meanwhile by someone else's route through another gateway, which
            // the device must leave alone.
            ASSERT_TRUE(tun->exclude_route(ip("198.18.0.0"), 15).has_value());
            // After this replacement the route no longer goes through the recorded gateway, and it
            // survives the drop, as the checks after the block show.
            run_ip({"route", "replace", "198.18.0.0/15", "via", "192.0.2.9", "dev", "uplink"});
        }
        EXPECT_THAT(routes_to("198.51.100.0/24"), IsEmpty());
        EXPECT_THAT(routes_to("2001:db8:5::/48"), IsEmpty());
        EXPECT_THAT(routes_to("203.0.113.0/24"), HasSubstr("via 192.0.2.254 dev uplink"));
        EXPECT_THAT(routes_to("198.18.0.0/15"), HasSubstr("via 192.0.2.9 dev uplink"));
    });
}

TEST_F(TunTest, SplitHalvesShareTheExclusionsUntilTheLastGoes) {
    in_namespace([] {
        add_uplink();
        auto tun = Tun::create();
        ASSERT_TRUE(tun.has_value());
        const int fd = tun->socket().as_raw_fd();
        ASSERT_TRUE(tun->exclude_route(ip("198.51.100.7"), 32).has_value());

        // split consumes the Tun: the first half keeps the original descriptor and the second gets
        // a new one.
        auto halves = std::move(*tun).split();
        ASSERT_TRUE(halves.has_value()) << halves.error().message();
        std::optional<TunHalf> first(std::move(halves->first));
        std::optional<TunHalf> second(std::move(halves->second));
        EXPECT_EQ(first->socket().as_raw_fd(), fd);
        EXPECT_NE(second->socket().as_raw_fd(), fd);
        // The halves and any clone share one exclusion record, shown by its identical address.
        EXPECT_EQ(&first->excluded(), &second->excluded());
        auto cloned = second->try_clone();
        ASSERT_TRUE(cloned.has_value());
        std::optional<TunHalf> clone(std::move(*cloned));
        EXPECT_EQ(&clone->excluded(), &first->excluded());
        EXPECT_NE(clone->socket().as_raw_fd(), second->socket().as_raw_fd());

        // With the clone still alive the excluded route stays; it is removed only once the last
        // holder of the shared record is gone.
        first.reset();
        second.reset();
        EXPECT_THAT(routes_to("198.51.100.7"), HasSubstr("via 192.0.2.254"));
        clone.reset();
        EXPECT_THAT(routes_to("198.51.100.7"), IsEmpty());
    });
}

}  // namespace
}  // namespace tarn::test
