// Conversions between the protocol records and their plain C layouts.
#pragma once

#include <cstdint>
#include <optional>

#include "loxo/ipc_records.h"
#include "loxo/proto/account.hpp"
#include "loxo/proto/response.hpp"
#include "loxo/proto/settings.hpp"

namespace loxo {

::TrustedSSID to_c(const TrustedSSID& ssid);
::AppSettings to_c(const AppSettings& settings);
::Account to_c(const Account& account);
::LoxoStats to_c(const LoxoStats& stats);
inline std::uint32_t to_c(IpcStatus status) {
    return static_cast<std::uint32_t>(status);
}
inline std::uint32_t to_c(DaemonStatus status) {
    return static_cast<std::uint32_t>(status);
}

TrustedSSID from_c(const ::TrustedSSID& ssid);
// Values from C callers: nothing for a number that names no value.
std::optional<OperationMode> operation_mode_from_c(std::uint32_t value);
std::optional<Families> families_from_c(std::uint32_t value);

}  // namespace loxo
