/* Compiles the flat-interface records as C and reports their sizes. */
#include "loxo/ipc_records.h"

size_t loxo_c_size_of_trusted_ssid(void) {
    return sizeof(TrustedSSID);
}
size_t loxo_c_size_of_app_settings(void) {
    return sizeof(AppSettings);
}
size_t loxo_c_size_of_account(void) {
    return sizeof(Account);
}
size_t loxo_c_size_of_stats(void) {
    return sizeof(LoxoStats);
}
size_t loxo_c_offset_of_families(void) {
    return offsetof(AppSettings, families);
}
