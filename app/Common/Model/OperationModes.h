#pragma once

#include <loxo/ipc_records.h>

// Whether the daemon's operation mode carries the traffic through the tunnel (the Loxo
// modes, with or without their own DNS transport) rather than only the DNS queries.
bool isTunnelMode(OperationMode mode);
