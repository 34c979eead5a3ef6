// An IPv4 or IPv6 address, parsed from and written in its standard text form.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

class IpAddr {
  public:
    // Dotted quad or RFC 4291 text; nothing for anything else (no zone, no prefix).
    static std::optional<IpAddr> parse(std::string_view text);
    static IpAddr from(const in_addr& a) noexcept;
    static IpAddr from(const in6_addr& a) noexcept;

    bool is_v4() const noexcept { return v4_; }
    bool is_v6() const noexcept { return !v4_; }
    in_addr v4() const noexcept;
    in6_addr v6() const noexcept;
    // The longest prefix of the family: 32 or 128.
    uint64_t max_prefix() const noexcept { return v4_ ? 32 : 128; }
    // Standard text form ("10.0.0.1", "fd00::1").
    std::string to_string() const;

    bool operator==(const IpAddr&) const = default;

  private:
    bool v4_ = true;
    std::array<uint8_t, 16> bytes_{};  // the first 4 for IPv4
};

}  // namespace tarn
