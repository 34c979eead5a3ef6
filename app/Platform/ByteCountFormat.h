#pragma once

#include <QString>

#include <cstdint>

// Memory sizes as people read them: binary multiples with decimal-looking unit names,
// "Zero KB", "512 bytes", "12 KB", "3.4 MB", "1.25 GB".
QString memoryByteCountString(std::uint64_t bytes);

// Binary multiples with IEC unit names: "512 B", "12.0 KiB", "3.4 MiB".
QString iecByteCountString(std::uint64_t bytes);
