#include "MainView/MainMenuModel.h"

ServiceModeChoice checkedServiceMode(OperationMode mode) {
    return mode == OPERATION_MODE_DNS_OVER_HTTPS || mode == OPERATION_MODE_DNS_OVER_TLS
               ? ServiceModeChoice::tessaly
               : ServiceModeChoice::tessalyWithLoxo;
}

OperationMode operationMode(ServiceModeChoice choice) {
    return choice == ServiceModeChoice::tessaly ? OperationMode(OPERATION_MODE_DNS_OVER_HTTPS)
                                                : OperationMode(OPERATION_MODE_LOXO);
}

QString statusItemImageName(DaemonStatus status) {
    return status == DAEMON_STATUS_DISCONNECTED ? QStringLiteral("tessaly-off-icon")
                                                : QStringLiteral("tessaly-on-icon");
}
