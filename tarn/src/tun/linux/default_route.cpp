/*
 * Finds the system's default route for one address family by dumping the kernel's routing table
 * over a netlink route socket. Each RTM_NEWROUTE reply becomes a candidate holding metric, output
 * interface and gateway. Only unicast main-table routes with a zero-length destination, a gateway
 * and a positive interface index are kept. Across the dump the candidate of lowest metric wins,
 * and at NLMSG_DONE its interface index is turned into a name that must pass valid_interface_name.
 * A socket failure, an error message, a foreign sender or the lack of any candidate gives nothing.
 */
#include "tun/linux/default_route.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "os/unique_fd.h"
#include "tun/linux/interface_name.h"

namespace tarn::detail {
namespace {

struct Candidate {
    uint32_t metric = 0;
    int ifindex = 0;
    std::optional<IpAddr> gateway;
};

// Only a payload of exactly the family's address size yields an address. A 4-byte IPv4 gateway is
// read; any other length gives nothing.
std::optional<IpAddr> address_of(int family, const rtattr* attr) {
    const size_t len = RTA_PAYLOAD(attr);
    if (family == AF_INET && len == sizeof(in_addr)) {
        in_addr a;
        std::memcpy(&a, RTA_DATA(attr), sizeof(a));
        return IpAddr::from(a);
    }
    if (family == AF_INET6 && len == sizeof(in6_addr)) {
        in6_addr a;
        std::memcpy(&a, RTA_DATA(attr), sizeof(a));
        return IpAddr::from(a);
    }
    return std::nullopt;
}

// The first next hop of a multipath route: its interface and gateway.
void take_first_hop(int family, const rtattr* multipath, Candidate& c) {
    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
    const size_t len = RTA_PAYLOAD(multipath);
    // The attribute must hold a whole rtnexthop, and the hop's own length must fit both that
    // header and the attribute; otherwise the candidate keeps what it had.
    if (len < sizeof(rtnexthop) || hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > len) return;
    c.ifindex = hop->rtnh_ifindex;
    // rest is the length of the attributes nested in this hop, after its aligned header; e.g.
    // rtnh_len 24 with an 8-byte header leaves 16 bytes to walk.
    int rest = hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
    for (const rtattr* a = RTNH_DATA(hop); RTA_OK(a, rest); a = RTA_NEXT(a, rest))
        if (a->rta_type == RTA_GATEWAY) c.gateway = address_of(family, a);
}

// A default unicast route of the main table, read from one RTM_NEWROUTE message.
std::optional<Candidate> candidate_of(int family, const nlmsghdr* msg) {
    if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(msg));
    if (rt->rtm_family != family || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST)
        return std::nullopt;
    // Starts from the 8-bit header field; an RTA_TABLE attribute, which can carry table ids above
    // 255, replaces it when present.
    uint32_t table = rt->rtm_table;
    Candidate c;
    int len = static_cast<int>(RTM_PAYLOAD(msg));
    // Attributes are applied in the order they arrive, so whichever of RTA_OIF, RTA_GATEWAY or
    // RTA_MULTIPATH comes later sets ifindex and gateway.
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        switch (a->rta_type) {
            case RTA_TABLE:
                if (RTA_PAYLOAD(a) == sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(a), 4);
                break;
            case RTA_PRIORITY:
                if (RTA_PAYLOAD(a) == sizeof(uint32_t)) std::memcpy(&c.metric, RTA_DATA(a), 4);
                break;
            case RTA_OIF:
                if (RTA_PAYLOAD(a) == sizeof(int)) std::memcpy(&c.ifindex, RTA_DATA(a), 4);
                break;
            case RTA_GATEWAY:
                c.gateway = address_of(family, a);
                break;
            case RTA_MULTIPATH:
                take_first_hop(family, a, c);
                break;
        }
    }
    // Drops routes of other tables, routes with no gateway and routes with no positive interface
    // index.
    if (table != RT_TABLE_MAIN || !c.gateway || c.ifindex <= 0) return std::nullopt;
    return c;
}

bool request_dump(int fd, int family) {
    struct {
        nlmsghdr header;
        rtmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // The reply loop keeps only messages carrying this sequence number.
    request.header.nlmsg_seq = 1;
    request.body.rtm_family = static_cast<unsigned char>(family);
    // A zeroed sockaddr_nl has pid 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, request.header.nlmsg_len, 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) >= 0;
}

}  // namespace

std::optional<DefaultRoute> read_default_route(int family) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.valid() || !request_dump(fd.get(), family)) return std::nullopt;

    std::optional<Candidate> best;
    // A dump may take several recvfrom calls; each call's messages are walked in turn until
    // NLMSG_DONE ends the loop.
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_len = sizeof(from);
        ssize_t n = ::recvfrom(fd.get(), buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from),
                               &from_len);
        if (n < 0 && errno == EINTR) continue;
        // A zero-length read or any error other than EINTR ends the search with nothing, and so
        // does a reply whose sender pid is not 0.
        if (n <= 0 || from.nl_pid != 0) return std::nullopt;  // only the kernel answers
        size_t len = static_cast<size_t>(n);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(msg, len);
             msg = NLMSG_NEXT(msg, len)) {
            if (msg->nlmsg_seq != 1) continue;
            if (msg->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (msg->nlmsg_type == NLMSG_DONE) {
                if (!best) return std::nullopt;
                char name[IF_NAMESIZE] = {};
                // The winner's index is looked up only at the end, so an interface removed during
                // the dump makes the whole read fail.
                if (::if_indextoname(static_cast<unsigned>(best->ifindex), name) == nullptr)
                    return std::nullopt;
                if (!valid_interface_name(name)) return std::nullopt;
                return DefaultRoute{name, *best->gateway};
            }
            if (msg->nlmsg_type != RTM_NEWROUTE) continue;
            auto c = candidate_of(family, msg);
            // Strict less-than keeps the earliest of equal metrics; e.g. metrics 100, 100, 50 keep
            // the third, while 100, 100 keep the first.
            if (c && (!best || c->metric < best->metric)) best = c;
        }
    }
}

}  // namespace tarn::detail
