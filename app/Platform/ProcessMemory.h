#pragma once

#include <cstdint>
#include <optional>

// The physical memory this process uses (its resident set), in bytes, or none when the
// system cannot say.
std::optional<std::uint64_t> processPhysicalFootprint();
