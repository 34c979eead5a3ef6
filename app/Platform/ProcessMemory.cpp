/*
 * Reads the resident page count, the second field of /proc/self/statm, and multiplies it by the
 * page size to give bytes, or none when the file cannot be read or parsed.
 */
#include "Platform/ProcessMemory.h"

#include <unistd.h>
#include <cstdio>

std::optional<std::uint64_t> processPhysicalFootprint() {
    // /proc/self/statm: total program size, then resident pages.
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) return std::nullopt;
    unsigned long long total = 0;
    unsigned long long resident = 0;
    const int fields = std::fscanf(file, "%llu %llu", &total, &resident);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (fields != 2 || pageSize <= 0) return std::nullopt;
    // For example, 3000 resident pages of 4096 bytes give 12288000 bytes.
    return resident * static_cast<std::uint64_t>(pageSize);
}
