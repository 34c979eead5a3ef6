// Route changes through iproute2's `ip`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/command.h"
#include "tarn/tun.h"

namespace tarn::detail {

// Where iproute2's tool lives on Debian (merged /usr).
inline const std::string kIpCommand = "/usr/sbin/ip";

// "10.0.0.0/8"; the prefix must fit the family (checked by the callers).
std::string route_destination(const IpAddr& destination, uint64_t prefix);

// `ip -4|-6 route <verb> <destination> dev <interface>`
std::vector<std::string> device_route_args(std::string_view verb, const IpAddr& destination,
                                           uint64_t prefix, const std::string& interface);
// `ip -4|-6 route <verb> <destination> via <gateway> dev <interface>`
std::vector<std::string> gateway_route_args(std::string_view verb, const ExcludedRoutes::Entry& e);

inline Result<CommandOutput> run_ip(const std::vector<std::string>& args) {
    return run_command(kIpCommand, args);
}

}  // namespace tarn::detail
