// The system's default routes, read from the kernel's routing table.
#pragma once

#include <optional>

#include "tarn/tun.h"

namespace tarn::detail {

// The default route of `family` (AF_INET or AF_INET6) in the main table with a gateway
// and an interface: the one of lowest metric. Nothing when there is none or the table
// cannot be read.
std::optional<DefaultRoute> read_default_route(int family);

}  // namespace tarn::detail
