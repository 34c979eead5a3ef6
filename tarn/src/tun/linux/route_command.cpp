/*
 * Gives route errors a named error category and builds the argument lists for ip route commands,
 * either through a device or via a gateway and device. ExcludedRoutes deletes each route it
 * recorded when it is destroyed, using the same gateway form that added it.
 */
#include "tun/linux/route_command.h"

#include "rt/error_texts.h"

namespace tarn {

std::error_code make_error_code(RouteErrc e) noexcept {
    // A function-local static is built once, on first use, and lives until program exit, so every
    // returned error_code can keep referring to it.
    static const detail::ErrorTexts<RouteErrc, 2> category(
        "route",
        {{
            {RouteErrc::add_failed, "Error adding route"},
            {RouteErrc::exclude_failed, "Error excluding route"},
        }},
        "Route error");
    return {static_cast<int>(e), category};
}

ExcludedRoutes::ExcludedRoutes(ExcludedRoutes&& other) noexcept
    : entries_(std::move(other.entries_)) {
    // Clearing the moved-from list keeps its destructor from deleting routes that now belong to
    // the new object.
    other.entries_.clear();
}

ExcludedRoutes::~ExcludedRoutes() {
    // Each deletion names gateway and interface, so that only the very route added is
    // removed, never another one to the same destination. Failures are ignored.
    for (const Entry& e : entries_) (void)detail::run_ip(detail::gateway_route_args("del", e));
}

namespace detail {

std::string route_destination(const IpAddr& destination, uint64_t prefix) {
    return destination.to_string() + "/" + std::to_string(prefix);
}

std::vector<std::string> device_route_args(std::string_view verb, const IpAddr& destination,
                                           uint64_t prefix, const std::string& interface) {
    return {destination.is_v4() ? "-4" : "-6",      "route", std::string(verb),
            route_destination(destination, prefix), "dev",   interface};
}

std::vector<std::string> gateway_route_args(std::string_view verb, const ExcludedRoutes::Entry& e) {
    return {e.destination.is_v4() ? "-4" : "-6",
            "route",
            std::string(verb),
            route_destination(e.destination, e.prefix),
            "via",
            e.via.gateway.to_string(),
            "dev",
            e.via.interface};
}

}  // namespace detail
}  // namespace tarn
