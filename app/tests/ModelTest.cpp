/*
 * Tests the model's value types, each with a table of cases run through a free function and
 * compared with EXPECT_EQ. They cover decoding and encoding device lists as JSON, parsing raw
 * values for DNS service types and protocols, the texts for daemon enum values and which operation
 * modes count as tunnel modes. Each row streams its input or expected text, so a failing row can
 * be told apart.
 */
#include "Common/Model/DNSProtocol.h"
#include "Common/Model/DNSServiceType.h"
#include "Common/Model/DaemonEnumTexts.h"
#include "Common/Model/LoxoDevice.h"
#include "Common/Model/OperationModes.h"

#include <gtest/gtest.h>

namespace {

// Unknown fields are ignored, and a missing or null name or model becomes nullopt. A single bad
// element, such as a missing or non-boolean active field or a wrongly typed id or name, rejects
// the whole list instead of dropping that element. A top-level object or cut-off JSON also gives
// nullopt.
TEST(LoxoDevices, DecodeList) {
    const LoxoDevice full{"d1", "macos", "Work laptop", "MacBookPro18,1", true};
    const LoxoDevice bare{"d2", "ios", std::nullopt, std::nullopt, false};
    struct Case {
        const char* json;
        std::optional<std::vector<LoxoDevice>> expected;
    } cases[] = {
        {R"([{"id":"d1","type":"macos","name":"Work laptop","model":"MacBookPro18,1","active":true,"extra":1}])",
         std::vector{full}},
        {R"([{"id":"d2","type":"ios","active":false}])", std::vector{bare}},
        {R"([{"id":"d2","type":"ios","name":null,"model":null,"active":false}])",
         std::vector{bare}},
        {R"([])", std::vector<LoxoDevice>{}},
        {R"([{"id":"d2","type":"ios","active":false},{"id":"d3","type":"ios"}])", std::nullopt},
        {R"([{"id":"d2","type":"ios","active":"yes"}])", std::nullopt},
        {R"([{"id":7,"type":"ios","active":true}])", std::nullopt},
        {R"([{"id":"d2","type":"ios","name":5,"active":true}])", std::nullopt},
        {R"({"id":"d2","type":"ios","active":true})", std::nullopt},
        {R"([{"id":"d2")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeLoxoDevices(c.json), c.expected) << c.json;
}

TEST(LoxoDevices, EncodeInFieldOrderLeavingOutAbsentTexts) {
    // Fields come out in declaration order, and an absent name or model is left out instead of
    // being written as null. The last check shows that this form decodes back to the same device.
    EXPECT_EQ(LoxoDevice({"d1", "macos", "Mac", "M1", true}).toJson(),
              R"({"id":"d1","type":"macos","name":"Mac","model":"M1","active":true})");
    const LoxoDevice bare{"d2", "ios", std::nullopt, std::nullopt, false};
    EXPECT_EQ(bare.toJson(), R"({"id":"d2","type":"ios","active":false})");
    EXPECT_EQ(decodeLoxoDevices("[" + bare.toJson() + "]"), std::vector{bare});
}

TEST(DnsTypes, RawValuesAreExact) {
    // Matching is exact and case-sensitive: "DoH" and the empty string are rejected.
    EXPECT_EQ(dnsServiceTypeFromRawValue("doh"), DNSServiceType::doh);
    EXPECT_EQ(dnsServiceTypeFromRawValue("vq"), DNSServiceType::vq);
    EXPECT_EQ(dnsServiceTypeFromRawValue("DoH"), std::nullopt);
    EXPECT_EQ(dnsServiceTypeFromRawValue(""), std::nullopt);

    for (auto value :
         {DNSProtocol::automatic, DNSProtocol::https, DNSProtocol::tls, DNSProtocol::loxo}) {
        const DNSProtocol protocol(value);
        // Every protocol survives a round trip through JSON, and its description is its raw value.
        // The automatic protocol writes the quoted string "auto".
        EXPECT_EQ(DNSProtocol::fromJson(protocol.toJson()), protocol);
        EXPECT_EQ(protocol.description(), protocol.rawValue());
    }
    EXPECT_EQ(DNSProtocol(DNSProtocol::automatic).toJson(), R"("auto")");
    EXPECT_EQ(DNSProtocol::fromRawValue("TLS"), std::nullopt);
    EXPECT_EQ(DNSProtocol::fromJson("1"), std::nullopt);
}

TEST(DaemonEnumTexts, DescribeEveryValueAndTheUnknown) {
    struct Case {
        // The describe functions take plain uint32 values, so the table can also pass numbers that
        // no enum value names.
        QString (*describe)(std::uint32_t);
        std::uint32_t value;
        const char* expected;
    } cases[] = {
        {describeDaemonStatus, 0, "IPCError: Unable to connect to Daemon"},
        {describeDaemonStatus, 5, "Reconnecting (on error or network change)"},
        {describeDaemonStatus, 6, "NoNetwork (no network was found)"},
        {describeDaemonStatus, 11, "DisabledForNetwork"},
        {describeDaemonStatus, 12, "Unrecognized DaemonStatus!"},
        {describeDaemonStatus, 0xffffffff, "Unrecognized DaemonStatus!"},
        {describeIpcStatus, 0, "Success"},
        {describeIpcStatus, 2, "LoxoAPI Error"},
        {describeIpcStatus, 4, "Unrecognized IpcStatus!"},
        {describeIpcStatus, 7, "Unrecognized IpcStatus!"},
        {describeIpcStatus, 9, "Unrecognized IpcStatus!"},
        {describeIpcStatus, 10, "Other Error"},
        {describeIpcStatus, 11, "Unrecognized IpcStatus!"},
        {describeOperationMode, 3, "Loxo with DNS over HTTPS"},
        {describeOperationMode, 5, "Unrecognized OperationMode!"},
        {describeLoxoAccountType, 1, "Loxo Limited"},
        {describeLoxoAccountType, 3, "Unrecognized LoxoAccountType!"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.describe(c.value), c.expected) << c.expected;
    EXPECT_EQ(describeDaemonStatus(DAEMON_STATUS_CONNECTED), "Connected");
    EXPECT_EQ(describeIpcStatus(IPC_STATUS_LOXO_NOT_CONNECTED), "Loxo Not Connected");
}

TEST(OperationModes, OnlyTheLoxoModesAreTunnelModes) {
    const struct {
        std::uint32_t mode;
        bool tunnel;
    } cases[] = {{OPERATION_MODE_DNS_OVER_HTTPS, false},
                 {OPERATION_MODE_DNS_OVER_TLS, false},
                 {OPERATION_MODE_LOXO, true},
                 {OPERATION_MODE_LOXO_WITH_DNS_OVER_HTTPS, true},
                 {OPERATION_MODE_LOXO_WITH_DNS_OVER_TLS, true},
                 {5, false},
                 {0xffffffff, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isTunnelMode(static_cast<OperationMode>(c.mode)), c.tunnel) << c.mode;
}

}  // namespace
