#include "MainView/MainMenuModel.h"

#include "Common/UI/Localization.h"
#include "MainView/MainViewModel.h"

ServiceModeChoice checkedServiceMode(OperationMode mode) {
    return mode == OPERATION_MODE_DNS_OVER_HTTPS || mode == OPERATION_MODE_DNS_OVER_TLS
               ? ServiceModeChoice::tessaly
               : ServiceModeChoice::tessalyWithLoxo;
}

QString serviceModeTitle(ServiceModeChoice choice) {
    return localizedString(choice == ServiceModeChoice::tessaly
                               ? QStringLiteral("tessaly")
                               : QStringLiteral("tessaly-with-loxo"));
}

OperationMode operationMode(ServiceModeChoice choice) {
    return choice == ServiceModeChoice::tessaly ? OperationMode(OPERATION_MODE_DNS_OVER_HTTPS)
                                                : OperationMode(OPERATION_MODE_LOXO);
}

QString statusItemImageName(DaemonStatus status) {
    return status == DAEMON_STATUS_DISCONNECTED ? QStringLiteral("tessaly-off-icon")
                                                : QStringLiteral("tessaly-on-icon");
}
