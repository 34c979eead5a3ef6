/*
 * Pure mappings with no state, between the menu's two service choices, the daemon's operation
 * modes and the status item's image names.
 */
#include "MainView/MainMenuModel.h"

#include "Common/Model/OperationModes.h"
#include "Common/UI/Localization.h"
#include "MainView/MainViewModel.h"

ServiceModeChoice checkedServiceMode(OperationMode mode) {
    // Every tunnel mode checks the tunnel item, whatever its transport, so
    // operationMode(checkedServiceMode(m)) need not give back m.
    return isTunnelMode(mode) ? ServiceModeChoice::tessalyWithLoxo : ServiceModeChoice::tessaly;
}

QString serviceModeTitle(ServiceModeChoice choice) {
    return localizedString(choice == ServiceModeChoice::tessaly
                               ? QStringLiteral("tessaly")
                               : QStringLiteral("tessaly-with-loxo"));
}

OperationMode operationMode(ServiceModeChoice choice) {
    // Any choice other than tessaly asks for OPERATION_MODE_LOXO.
    return choice == ServiceModeChoice::tessaly ? OperationMode(OPERATION_MODE_DNS_OVER_HTTPS)
                                                : OperationMode(OPERATION_MODE_LOXO);
}

QString statusItemImageName(DaemonStatus status) {
    // Without a daemon nothing protects the machine, whatever it last said.
    return status == DAEMON_STATUS_DISCONNECTED || status == DAEMON_STATUS_IPC_ERROR
               ? QStringLiteral("tessaly-off-icon")
               : QStringLiteral("tessaly-on-icon");
}
