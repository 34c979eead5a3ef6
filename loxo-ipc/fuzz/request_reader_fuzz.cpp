// Any bytes given to the request reader: no crash, and whatever reads is
// written back and reads again as the same value.
#include <cstdint>
#include <span>

#include "loxo/proto/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = loxo::IpcRequestWrapper::from_slice(std::span(data, size));
    if (!read) return 0;
    const auto again = loxo::IpcRequestWrapper::from_slice(read->to_vec());
    if (!again || !(*again == *read)) __builtin_trap();
    (void)loxo::to_debug_string(*read);
    return 0;
}
