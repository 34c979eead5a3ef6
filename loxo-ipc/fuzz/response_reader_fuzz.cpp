// Any bytes given to the answer reader: no crash, and whatever reads is
// written back and reads again as the same value, texts included.
#include <cmath>
#include <cstdint>
#include <span>

#include "loxo/proto/response.hpp"

namespace {

// An infinite loss is written as null, which does not read back.
bool has_json_form(const loxo::IpcResponse& response) {
    const auto* stats = std::get_if<loxo::LoxoStats>(&response.payload);
    return stats == nullptr || std::isfinite(stats->estimated_loss);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = loxo::IpcResponseWrapper::from_slice(std::span(data, size));
    if (!read) return 0;
    const auto again = loxo::IpcResponseWrapper::from_slice(read->to_vec());
    if (has_json_form(read->response) && (!again || !(*again == *read))) __builtin_trap();

    (void)loxo::to_debug_string(*read);
    if (const auto* settings = std::get_if<loxo::AppSettings>(&read->response.payload)) {
        (void)loxo::to_display_string(*settings);
    }
    if (const auto* account = std::get_if<loxo::Account>(&read->response.payload)) {
        (void)loxo::to_debug_string(*account);
    }
    return 0;
}
