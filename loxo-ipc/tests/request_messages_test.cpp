// Whole request messages: what the client writes and what the daemon side reads.
#include <optional>

#include "test_support.hpp"

namespace loxo {
namespace {

using Kind = IpcRequest::Kind;

// Pairs a request message with the exact JSON text it must be written as.
struct Written {
    IpcRequestWrapper message;
    std::string json;
};

// Requests without a payload are written as their bare snake_case name. Requests with a payload
// become a one-key object. The id is a plain integer, from 0 up to the largest 64-bit unsigned
// value. A trusted SSID is written with its length and all 32 bytes: "home" gives 4 byte values
// plus 28 zeros, and the empty name gives 32 zeros.
TEST(RequestWriter, WritesWholeMessages) {
    const Written cases[] = {
        {{1, IpcRequest(Kind::GetAppSettings)}, R"({"id":1,"request":"get_app_settings"})"},
        {{12, IpcRequest(Kind::Connect)}, R"({"id":12,"request":"connect"})"},
        {{0, IpcRequest(Kind::Connect)}, R"({"id":0,"request":"connect"})"},
        {{18446744073709551615u, IpcRequest(Kind::GetDevices)},
         R"({"id":18446744073709551615,"request":"get_devices"})"},
        {{1, IpcRequest(Kind::NewRegistration)}, R"({"id":1,"request":"new_registration"})"},
        {{1, IpcRequest(Kind::DeleteRegistration)}, R"({"id":1,"request":"delete_registration"})"},
        {{1, IpcRequest(Kind::RotateKeys)}, R"({"id":1,"request":"rotate_keys"})"},
        {{1, IpcRequest(Kind::Disconnect)}, R"({"id":1,"request":"disconnect"})"},
        {{1, IpcRequest(Kind::Reconnect)}, R"({"id":1,"request":"reconnect"})"},
        {{1, IpcRequest(Kind::GetLoxoStats)}, R"({"id":1,"request":"get_loxo_stats"})"},
        {{1, IpcRequest(Kind::GetDaemonStatus)}, R"({"id":1,"request":"get_daemon_status"})"},
        {{1, IpcRequest(Kind::GetDnsLogs)}, R"({"id":1,"request":"get_dns_logs"})"},
        {{1, IpcRequest(Kind::GetAccount)}, R"({"id":1,"request":"get_account"})"},
        {{1, IpcRequest(Kind::ResetSettings)}, R"({"id":1,"request":"reset_settings"})"},
        {{1, IpcRequest(Kind::GetNetworkInfo)}, R"({"id":1,"request":"get_network_info"})"},
        {{7, IpcRequest::set_always_on(false)}, R"({"id":7,"request":{"set_always_on":false}})"},
        {{8, IpcRequest::set_disable_wi_fi(true)},
         R"({"id":8,"request":{"set_disable_wi_fi":true}})"},
        {{2, IpcRequest::set_disable_ethernet(true)},
         R"({"id":2,"request":{"set_disable_ethernet":true}})"},
        {{3, IpcRequest::set_mode(OperationMode::LoxoWithDnsOverTls)},
         R"({"id":3,"request":{"set_mode":"LoxoWithDnsOverTls"}})"},
        {{9, IpcRequest::set_families_mode(Families::Malware)},
         R"({"id":9,"request":{"set_families_mode":"Malware"}})"},
        {{4, IpcRequest::set_trusted_s_s_i_d(ssid("home"))},
         R"({"id":4,"request":{"set_trusted_s_s_i_d":{"len":4,"ssid":[104,111,109,101,)" +
             zeros(28) + "]}}}"},
        {{5, IpcRequest::clear_trusted_s_s_i_d(ssid(""))},
         R"({"id":5,"request":{"clear_trusted_s_s_i_d":{"len":0,"ssid":[)" + zeros(32) + "]}}}"},
    };
    // The string form and the byte form must both produce exactly the expected text.
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.to_string(), c.json);
        const auto bytes = c.message.to_vec();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.json);
    }
}

// Building a request that needs a payload from its Kind alone throws. Those requests can only be
// made through their named factories, which take the value.
TEST(RequestWriter, RefusesToBuildAPayloadRequestWithoutPayload) {
    EXPECT_THROW(IpcRequest{Kind::SetMode}, std::invalid_argument);
    EXPECT_THROW(IpcRequest{Kind::SetTrustedSSID}, std::invalid_argument);
}

// Accepted forms: the object in either key order, the two-element array [id, request], a unit
// request written as {"name":null}, extra unknown keys, and surrounding JSON whitespace. set_mode
// also takes {"Mode":null}, and an SSID may be the array [len, bytes]. Refused forms: a missing or
// repeated key, a wrong array length, a trailing comma, a byte-order mark, trailing text or a
// second message, and an id that is negative, written with a fraction, quoted, or past 64 bits.
// Request names and mode names are case-sensitive. An SSID needs exactly 32 byte values and a
// length that fits in 8 bits.
TEST(RequestReader, ReadsOrRefusesWholeMessages) {
    const IpcRequestWrapper connect5{5, IpcRequest(Kind::Connect)};
    const ReadCase<IpcRequestWrapper> cases[] = {
        {R"({"id":5,"request":"connect"})", connect5},
        {R"({"request":"connect","id":5})", connect5},
        {R"([5,"connect"])", connect5},
        {R"({"id":5,"request":{"connect":null}})", connect5},
        {R"({"id":5,"request":"connect","note":[1,{"a":2}]})", connect5},
        {" \t\r\n{\"id\":5,\"request\":\"connect\"}\n", connect5},
        {R"({"id":18446744073709551615,"request":"connect"})",
         IpcRequestWrapper{18446744073709551615u, IpcRequest(Kind::Connect)}},
        {R"({"id":3,"request":{"set_mode":"DnsOverTls"}})",
         IpcRequestWrapper{3, IpcRequest::set_mode(OperationMode::DnsOverTls)}},
        {R"({"id":3,"request":{"set_mode":{"Loxo":null}}})",
         IpcRequestWrapper{3, IpcRequest::set_mode(OperationMode::Loxo)}},
        {R"({"id":7,"request":{"set_always_on":true}})",
         IpcRequestWrapper{7, IpcRequest::set_always_on(true)}},
        {R"({"id":9,"request":{"set_families_mode":"Full"}})",
         IpcRequestWrapper{9, IpcRequest::set_families_mode(Families::Full)}},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":)" + ssid_json("home") + "}}",
         IpcRequestWrapper{4, IpcRequest::set_trusted_s_s_i_d(ssid("home"))}},
        {R"({"id":4,"request":{"clear_trusted_s_s_i_d":[4,[104,111,109,101,)" + zeros(28) + "]]}}",
         IpcRequestWrapper{4, IpcRequest::clear_trusted_s_s_i_d(ssid("home"))}},
        // A length above 32 is outside the model but still a valid 8-bit number.
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":{"len":255,"ssid":[)" + zeros(32) + "]}}}",
         IpcRequestWrapper{4, IpcRequest::set_trusted_s_s_i_d(TrustedSSID{255, {}})}},

        // Envelope shape.
        {R"({"id":5})", std::nullopt},
        {R"({"request":"connect"})", std::nullopt},
        {"{}", std::nullopt},
        {"[5]", std::nullopt},
        {R"([5,"connect",1])", std::nullopt},
        {R"([5,"connect",])", std::nullopt},
        {R"({"id":5,"id":6,"request":"connect"})", std::nullopt},
        {R"({"id":5,"request":"connect","request":"connect"})", std::nullopt},
        {R"("connect")", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xEF\xBB\xBF{\"id\":5,\"request\":\"connect\"}", std::nullopt},
        {R"({"id":5,"request":"connect"}{"id":6,"request":"connect"})", std::nullopt},
        {R"({"id":5,"request":"connect"} x)", std::nullopt},
        {R"({"id":-1,"request":"connect"})", std::nullopt},
        {R"({"id":1.0,"request":"connect"})", std::nullopt},
        {R"({"id":"5","request":"connect"})", std::nullopt},
        {R"({"id":18446744073709551616,"request":"connect"})", std::nullopt},

        // Request values.
        {R"({"id":5,"request":"set_mode"})", std::nullopt},
        {R"({"id":5,"request":"Connect"})", std::nullopt},
        {R"({"id":5,"request":"set_trusted_ssid"})", std::nullopt},
        {R"({"id":5,"request":{"connect":null,"disconnect":null}})", std::nullopt},
        {R"({"id":5,"request":{"connect":1}})", std::nullopt},
        {R"({"id":5,"request":{}})", std::nullopt},
        {R"({"id":5,"request":3})", std::nullopt},
        {R"({"id":5,"request":{"set_always_on":1}})", std::nullopt},
        {R"({"id":5,"request":{"set_always_on":null}})", std::nullopt},
        {R"({"id":5,"request":{"set_mode":"dnsovertls"}})", std::nullopt},
        {R"({"id":5,"request":{"set_mode":2}})", std::nullopt},
        {R"({"id":5,"request":{"set_families_mode":"Full","x":1}})", std::nullopt},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":{"len":4,"ssid":[)" + zeros(31) + "]}}}",
         std::nullopt},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":{"len":4,"ssid":[)" + zeros(33) + "]}}}",
         std::nullopt},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":{"len":300,"ssid":[)" + zeros(32) + "]}}}",
         std::nullopt},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":{"ssid":[)" + zeros(32) + "]}}}",
         std::nullopt},
        {R"({"id":4,"request":{"set_trusted_s_s_i_d":[4]}})", std::nullopt},
    };
    // from_slice reads the same bytes. Here it is only checked to succeed or fail together with
    // from_str, not to give an equal value.
    for (const auto& c : cases) {
        expect_read(c, IpcRequestWrapper::from_str);
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(c.json.data()), c.json.size());
        EXPECT_EQ(IpcRequestWrapper::from_slice(bytes).has_value(), c.expected.has_value());
    }
}

// The error quotes the unknown name in backticks and then lists the accepted names in declaration
// order. The two checked runs show the order around the registration requests and at the end of
// the list.
TEST(RequestReader, UnknownNameListsEveryRequestInOrder) {
    const auto read = IpcRequestWrapper::from_str(R"({"id":1,"request":"launch"})");
    ASSERT_FALSE(read.has_value());
    const std::string message = read.error().what();
    EXPECT_NE(message.find("`launch`"), std::string::npos) << message;
    EXPECT_NE(message.find("`new_registration`, `delete_registration`, `rotate_keys`"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("`get_network_info`, `set_families_mode`"), std::string::npos)
        << message;
}

// Unit requests print their PascalCase name, and payload requests print Name(value). An SSID
// prints its length and all 32 bytes, so "ab" shows 97, 98 followed by the 30 zeros built just
// below.
TEST(RequestText, DebugTexts) {
    EXPECT_EQ(to_debug_string(IpcRequest(Kind::Connect)), "Connect");
    EXPECT_EQ(to_debug_string(IpcRequest::set_mode(OperationMode::DnsOverTls)),
              "SetMode(DnsOverTls)");
    EXPECT_EQ(to_debug_string(IpcRequest::set_disable_wi_fi(true)), "SetDisableWiFi(true)");
    std::string zero_tail;
    for (int i = 0; i < 30; ++i) zero_tail += ", 0";
    EXPECT_EQ(to_debug_string(IpcRequest::set_trusted_s_s_i_d(ssid("ab"))),
              "SetTrustedSSID(TrustedSSID { len: 2, ssid: [97, 98" + zero_tail + "] })");
    EXPECT_EQ(to_debug_string(IpcRequestWrapper{3, IpcRequest(Kind::GetAccount)}),
              "IpcRequestWrapper { id: 3, request: GetAccount }");
}

}  // namespace
}  // namespace loxo
