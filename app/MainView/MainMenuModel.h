#pragma once

#include <loxo/ipc_records.h>

#include <QString>

// The choices of the popover's menu and the status item's image, as plain values.

// The two service modes the popover's menu offers.
enum class ServiceModeChoice {
    tessaly,          // the resolver alone
    tessalyWithLoxo,  // the resolver through the tunnel
};

// The item that carries the check mark in `mode`: the tunnel in the tunnel modes
// (isTunnelMode), the resolver alone in every other mode, as the popover shows it.
ServiceModeChoice checkedServiceMode(OperationMode mode);

// The choice's title in the menu, which also names the popover's logo.
QString serviceModeTitle(ServiceModeChoice choice);

// The mode a choice asks the daemon for: DNS over HTTPS, or the tunnel with its default
// transport.
OperationMode operationMode(ServiceModeChoice choice);

// The status item's image name: "tessaly-off-icon" while disconnected or while the daemon
// cannot be reached, "tessaly-on-icon" in every other state.
QString statusItemImageName(DaemonStatus status);
