/*
 * The three Loxo modes count as tunnel modes, and every other value does not.
 */
#include "Common/Model/OperationModes.h"

bool isTunnelMode(OperationMode mode) {
    return mode == OPERATION_MODE_LOXO || mode == OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS ||
           mode == OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS;
}
