/*
 * Gives each thread a random boolean from a xorshift64 generator, seeded once per thread from
 * std::random_device and never left at zero.
 */
#include <random>

#include "tarn/select.h"

namespace tarn::detail {

bool coin_flip() noexcept {
    // xorshift64: cheap, per thread, seeded once.
    thread_local uint64_t state = [] {
        std::random_device rd;
        uint64_t s = (uint64_t{rd()} << 32) ^ rd();
        return s ? s : 0x9e3779b97f4a7c15ull;
    }();
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (state >> 63) != 0;
}

}  // namespace tarn::detail
