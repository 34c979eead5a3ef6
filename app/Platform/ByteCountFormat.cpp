/*
 * Turns byte counts into short texts: one style uses decimal-looking unit names with precision
 * growing per unit, the other IEC names with one decimal.
 */
#include "Platform/ByteCountFormat.h"

#include <array>

QString memoryByteCountString(std::uint64_t bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    if (bytes == 1) return QStringLiteral("1 byte");
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    const double kib = double(bytes) / 1024.0;
    // 1536 bytes is 1.5 KiB, printed with no decimals as "2 KB".
    if (kib < 1024.0) return QStringLiteral("%1 KB").arg(kib, 0, 'f', 0);
    const double mib = kib / 1024.0;
    if (mib < 1024.0) return QStringLiteral("%1 MB").arg(mib, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(mib / 1024.0, 0, 'f', 2);
}

QString iecByteCountString(std::uint64_t bytes) {
    static constexpr std::array<const char*, 6> kUnits{"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    double value = double(bytes);
    std::size_t unit = 0;
    // Division stops at PiB, so larger counts stay in PiB; 1536 gives 1.5 after one step and
    // prints "1.5 KiB".
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}
