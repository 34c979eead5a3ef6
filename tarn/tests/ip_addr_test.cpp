/*
 * Checks that IpAddr::parse accepts only the bare textual IPv4 and IPv6 forms and writes them back
 * in canonical form. It also checks that interface names must be short and contain no character
 * that could pass for an option or a path.
 */
#include "tarn/ip_addr.h"

#include <gtest/gtest.h>

#include "tun/linux/interface_name.h"

namespace tarn::test {
namespace {

TEST(IpAddr, ReadsAndWritesTheStandardForms) {
    struct Case {
        const char* text;
        bool v4;
        const char* written;
    };
    // Writing compresses zero runs and lowercases hex, so "fd00:0:0::1" becomes "fd00::1". An
    // IPv4-mapped address keeps its dotted tail.
    const Case cases[] = {
        {"10.0.0.1", true, "10.0.0.1"},        {"255.255.255.255", true, "255.255.255.255"},
        {"fd00:0:0::1", false, "fd00::1"},     {"::ffff:10.0.0.1", false, "::ffff:10.0.0.1"},
        {"2001:DB8::A", false, "2001:db8::a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto ip = IpAddr::parse(c.text);
        ASSERT_TRUE(ip);
        EXPECT_EQ(ip->is_v4(), c.v4);
        EXPECT_EQ(ip->max_prefix(), c.v4 ? 32u : 128u);
        EXPECT_EQ(ip->to_string(), c.written);
    }
}

TEST(IpAddr, RefusesEverythingButAnAddress) {
    for (const char* text :
         {"", "10.0.0", "10.0.0.256", "10.0.0.1/8", " 10.0.0.1", "10.0.0.1 ", "fe80::1%eth0", "-1",
          "::1::", "example.org", "1111:2222:3333:4444:5555:6666:7777:8888:9999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IpAddr::parse(text));
    }
    // The view is ten bytes long, so the NUL and the "x" after it are part of the input. A parser
    // that stopped at the NUL would accept it.
    EXPECT_FALSE(IpAddr::parse(std::string_view("10.0.0.1\0x", 10)));
}

TEST(InterfaceName, IsShortAndCannotPassForAnOption) {
    // Fifteen characters is the longest name accepted. "abcdefghijklmnop", with sixteen, is
    // refused below.
    for (const char* name : {"tun0", "uplink", "eth0.100", "wg_home-1", "abcdefghijklmno"})
        EXPECT_TRUE(detail::valid_interface_name(name)) << name;
    for (const char* name : {"", "abcdefghijklmnop", "-tun0", "tun 0", "tun/0", "tun:0", ".", "..",
                             "tun\n0", "t\xc3\xa9"})
        EXPECT_FALSE(detail::valid_interface_name(name)) << name;
}

}  // namespace
}  // namespace tarn::test
