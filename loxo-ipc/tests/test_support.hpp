// Shared helpers of the protocol tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "loxo/proto.hpp"

namespace loxo {

// Readable failures for the protocol values.
inline void PrintTo(const IpcRequestWrapper& value, std::ostream* os) {
    *os << to_debug_string(value);
}
inline void PrintTo(const IpcResponseWrapper& value, std::ostream* os) {
    *os << to_debug_string(value);
}
inline void PrintTo(const AppSettings& value, std::ostream* os) {
    *os << to_debug_string(value);
}

// One whole message and what reading it gives; nothing when it is refused.
template <class T>
struct ReadCase {
    std::string json;
    std::optional<T> expected;
};

template <class T, class Read>
void expect_read(const ReadCase<T>& c, Read read) {
    SCOPED_TRACE(c.json);
    const auto result = read(c.json);
    if (c.expected) {
        ASSERT_TRUE(result.has_value()) << result.error().what();
        EXPECT_EQ(*result, *c.expected);
    } else {
        EXPECT_FALSE(result.has_value());
    }
}

inline TrustedSSID ssid(std::string_view name) {
    return TrustedSSID::try_from(name).value();
}

// `n` comma-separated copies of `item`.
inline std::string repeat(std::string_view item, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += item;
    }
    return out;
}

inline std::string zeros(int n) {
    return repeat("0", n);
}

// {"len":L,"ssid":[...]} for a name, zero-padded to 32 numbers.
inline std::string ssid_json(std::string_view name) {
    std::string out = "{\"len\":" + std::to_string(name.size()) + ",\"ssid\":[";
    for (std::size_t i = 0; i < 32; ++i) {
        if (i != 0) out += ',';
        out += std::to_string(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    }
    return out + "]}";
}

}  // namespace loxo
