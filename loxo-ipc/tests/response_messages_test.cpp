// Whole daemon messages: what the clients read and what the daemon side writes.
#include <cmath>
#include <limits>
#include <optional>

#include "test_support.hpp"

namespace loxo {
namespace {

// Builds an envelope with id 1 whose response object has the single key given. The payload is
// inserted as raw text, so the cases can feed malformed or out-of-range JSON.
std::string reply(std::string_view key, std::string_view payload) {
    return R"({"id":1,"response":{")" + std::string(key) + "\":" + std::string(payload) + "}}";
}

// Defaults the id to 1 to match the envelopes built by reply.
IpcResponseWrapper answer(IpcResponse::Payload payload, std::uint64_t id = 1) {
    return {id, {std::move(payload)}};
}

// Builds a JSON array of 16 consecutive integers: bytes16(0) gives 0 to 15, and bytes16(100) gives
// 100 to 115.
std::string bytes16(int first) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i) out += (i ? "," : "") + std::to_string(first + i);
    return out + "]";
}

// Matches account_json: registration 0 to 15, id 100 to 115, child, unlimited, usage 5.
// premium_data is left at its default, and account_json writes it as 0.
Account sample_account() {
    Account a;
    for (std::uint8_t i = 0; i < 16; ++i) {
        a.registration[i] = i;
        a.id[i] = static_cast<std::uint8_t>(100 + i);
    }
    a.role = LoxoAccountRole::Child;
    a.account_type = LoxoAccountType::Unlimited;
    a.usage = 5;
    return a;
}

// Leaves every other field at its default. This is what the reader must produce when a message
// sends only always_on and operation_mode.
AppSettings mode_only(bool on, OperationMode mode) {
    AppSettings s;
    s.always_on = on;
    s.operation_mode = mode;
    return s;
}

// Field order follows stats_json: on, handshake -5, 10 sent, 20 received, latency 30, then the
// given loss.
LoxoStats stats_with_loss(float loss) {
    return {true, -5, 10, 20, 30, loss};
}

// Latency and loss are passed as raw text so the cases can send numbers out of range, null, or a
// quoted string.
std::string stats_json(std::string_view latency, std::string_view loss) {
    return R"({"loxo_is_on":true,"time_since_handshake":-5,"bytes_sent":10,"bytes_received":20,)"
           R"("estimated_latency_ms":)" +
           std::string(latency) + R"(,"estimated_loss":)" + std::string(loss) + "}";
}

// The keys follow the declared field order, and the writer test expects exactly this text. Cases
// below cut it at ",\"id\"" or ",\"usage\"" to swap or drop single fields.
const std::string account_json = R"({"registration":)" + bytes16(0) + R"(,"id":)" + bytes16(100) +
                                 R"(,"role":"child","account_type":"unlimited","premium_data":0,)"
                                 R"("usage":5})";

TEST(ResponseReader, ReadsOrRefusesWholeMessages) {
    const auto success7 = answer(IpcStatus::Success, 7);
    // Ten empty slots, the full number a settings record must carry.
    const std::string empty_slots = "[" + repeat(ssid_json(""), 10) + "]";
    AppSettings full;
    full.always_on = true;
    full.operation_mode = OperationMode::LoxoWithDnsOverHttps;
    full.disable_for_wifi = true;
    full.disable_for_networks[2] = ssid("home");
    full.families = Families::Full;
    // Puts "home" at index 2, after two empty slots, matching full.disable_for_networks[2].
    const std::string full_slots = "[" + repeat(ssid_json(""), 2) + "," + ssid_json("home") + "," +
                                   repeat(ssid_json(""), 7) + "]";

    // Envelope rules match the request reader, including array form and ignored extra keys. An id
    // written as 1.0 or 1e0 is refused even though its value is whole, and a trailing vertical tab
    // is not JSON whitespace. A unit result may be a string or {"name":null}; ipc_status uses
    // snake_case and status uses PascalCase, and names are case-sensitive. In settings only
    // always_on and operation_mode are required, but when slots are sent there must be exactly
    // ten. Account ids must have exactly 16 values, each at most 255. Loss is rounded to float:
    // 1e39 and 0.000001e45 both exceed the float range and become infinity, while 1e-50 becomes 0.
    // Latency must fit in 32 signed bits.
    const ReadCase<IpcResponseWrapper> cases[] = {
        // Envelope.
        {R"({"id":7,"response":{"ipc_status":"success"}})", success7},
        {R"([7,{"ipc_status":"success"}])", success7},
        {"{\"id\":7,\"response\":{\"ipc_status\":\"success\"}}\n", success7},
        {R"({"response":{"status":"NoNetwork"},"id":2,"extra":[1,{"a":null}]})",
         answer(DaemonStatus::NoNetwork, 2)},
        {R"({"id":18446744073709551615,"response":{"status":"Connected"}})",
         answer(DaemonStatus::Connected, 18446744073709551615u)},
        {R"({"id":-1,"response":{"ipc_status":"success"}})", std::nullopt},
        {R"({"id":1.5,"response":{"ipc_status":"success"}})", std::nullopt},
        {R"({"id":1.0,"response":{"ipc_status":"success"}})", std::nullopt},
        {R"({"id":1e0,"response":{"ipc_status":"success"}})", std::nullopt},
        {R"({"id":7})", std::nullopt},
        {R"([7])", std::nullopt},
        {R"({"id":7,"response":{"ipc_status":"success"}}x)", std::nullopt},
        {R"({"id":7,"response":{"ipc_status":"success"}})"
         "\v",
         std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},

        // Answers and result codes.
        {R"({"id":3,"response":{"ipc_status":{"other_error":null}}})",
         answer(IpcStatus::OtherError, 3)},
        {reply("ipc_status", R"("trusted_s_s_i_d_not_found")"),
         answer(IpcStatus::TrustedSSIDNotFound)},
        {reply("ipc_status", R"({"storage_error":null})"), answer(IpcStatus::StorageError)},
        {reply("status", R"("DisabledForWiFi")"), answer(DaemonStatus::DisabledForWiFi)},
        {reply("status", R"({"IPCError":null})"), answer(DaemonStatus::IPCError)},
        {R"({"id":1,"response":"ipc_status"})", std::nullopt},
        {R"({"id":1,"response":{"ipc_status":"success","status":"Connected"}})", std::nullopt},
        {R"({"id":1,"response":{}})", std::nullopt},
        {reply("ipc_status", R"("Success")"), std::nullopt},
        {reply("status", R"("connected")"), std::nullopt},
        {reply("ipc_status", "0"), std::nullopt},
        {reply("ipc_status", R"({"storage_error":1})"), std::nullopt},
        {reply("ipc_status", R"({"storage_error":null,"other_error":null})"), std::nullopt},
        {reply("IpcStatus", R"("success")"), std::nullopt},

        // Text.
        {reply("string", R"("[{\"id\":\"a\"}]")"), answer(std::string(R"([{"id":"a"}])"))},
        {reply("string", R"("a\u0000b")"), answer(std::string("a\0b", 3))},
        {reply("string", R"("caf\u00e9 \ud83d\ude00 \/")"),
         answer(std::string("caf\xC3\xA9 \xF0\x9F\x98\x80 /"))},
        {reply("string", "\"\xE2\x82\xAC\""), answer(std::string("\xE2\x82\xAC"))},
        {reply("string", "1"), std::nullopt},

        // Settings.
        {reply("app_settings", R"({"always_on":true,"operation_mode":"Loxo"})"),
         answer(mode_only(true, OperationMode::Loxo))},
        {reply("app_settings", R"([true,"Loxo"])"), answer(mode_only(true, OperationMode::Loxo))},
        {reply("app_settings", R"({"x":1,"always_on":false,"operation_mode":{"DnsOverTls":null}})"),
         answer(mode_only(false, OperationMode::DnsOverTls))},
        {reply(
             "app_settings",
             R"({"always_on":true,"operation_mode":"LoxoWithDnsOverHttps","disable_for_wifi":true,)"
             R"("disable_for_ethernet":false,"disable_for_networks":)" +
                 full_slots + R"(,"families":"Full"})"),
         answer(full)},
        {reply("app_settings",
               R"([true,"LoxoWithDnsOverHttps",true,false,)" + full_slots + R"(,"Full"])"),
         answer(full)},
        {reply("app_settings", R"({"operation_mode":"Loxo"})"), std::nullopt},
        {reply("app_settings", R"({"always_on":true})"), std::nullopt},
        {reply("app_settings", R"([true])"), std::nullopt},
        {reply("app_settings", R"([true,"Loxo",false,false,)" + empty_slots + R"(,"Off",1])"),
         std::nullopt},
        {reply("app_settings", R"({"always_on":true,"operation_mode":"loxo"})"), std::nullopt},
        {reply("app_settings",
               R"({"always_on":true,"operation_mode":"Loxo","disable_for_networks":[)" +
                   repeat(ssid_json(""), 9) + "]}"),
         std::nullopt},
        {reply("app_settings", R"({"always_on":true,"always_on":true,"operation_mode":"Loxo"})"),
         std::nullopt},
        {reply("app_settings", R"({"always_on":1,"operation_mode":"Loxo"})"), std::nullopt},
        {reply("app_settings", R"("Loxo")"), std::nullopt},

        // Account.
        {reply("account", account_json), answer(sample_account())},
        {reply(
             "account",
             R"({"usage":5,"premium_data":0,"account_type":"unlimited","role":{"child":null},"id":)" +
                 bytes16(100) + R"(,"registration":)" + bytes16(0) + R"(,"other":[]})"),
         answer(sample_account())},
        {reply("account", "[" + bytes16(0) + "," + bytes16(100) + R"(,"child","unlimited",0,5])"),
         answer(sample_account())},
        {reply("account", R"({"registration":[)" + zeros(15) + "]" +
                              account_json.substr(account_json.find(",\"id\""))),
         std::nullopt},
        {reply("account", R"({"registration":[)" + zeros(17) + "]" +
                              account_json.substr(account_json.find(",\"id\""))),
         std::nullopt},
        {reply("account", R"({"registration":[256,)" + zeros(15) + "]" +
                              account_json.substr(account_json.find(",\"id\""))),
         std::nullopt},
        {reply("account", account_json.substr(0, account_json.find(",\"usage\"")) + "}"),
         std::nullopt},
        {reply("account",
               R"({"registration":)" + bytes16(0) + R"(,"id":)" + bytes16(100) +
                   R"(,"role":"Parent","account_type":"free","premium_data":0,"usage":5})"),
         std::nullopt},
        {reply("account",
               R"({"registration":)" + bytes16(0) + R"(,"id":)" + bytes16(100) +
                   R"(,"role":"parent","account_type":"premium","premium_data":0,"usage":5})"),
         std::nullopt},

        // Statistics.
        {reply("stats", stats_json("30", "0.25")), answer(stats_with_loss(0.25f))},
        {reply("stats", stats_json("30", "3")), answer(stats_with_loss(3.0f))},
        {reply("stats", stats_json("30", "1e39")),
         answer(stats_with_loss(std::numeric_limits<float>::infinity()))},
        {reply("stats", stats_json("30", "-1e39")),
         answer(stats_with_loss(-std::numeric_limits<float>::infinity()))},
        {reply("stats", stats_json("30", "1e-50")), answer(stats_with_loss(0.0f))},
        {reply("stats", stats_json("30", "123456789e-400")), answer(stats_with_loss(0.0f))},
        {reply("stats", stats_json("30", "0.000001e45")),
         answer(stats_with_loss(std::numeric_limits<float>::infinity()))},
        {reply("stats", stats_json("30", "null")), std::nullopt},
        {reply("stats", stats_json("30", "\"1\"")), std::nullopt},
        {reply("stats", stats_json("-2147483648", "0")),
         answer(LoxoStats{true, -5, 10, 20, -2147483648, 0})},
        {reply("stats", stats_json("2147483648", "0")), std::nullopt},
        {reply("stats", R"([true,-5,10,20,30,0.25])"), answer(stats_with_loss(0.25f))},
        {reply("stats", R"([true,-5,10,20,30])"), std::nullopt},
        {reply("stats", R"([true,-5,10,20,30,0.25,1])"), std::nullopt},
        {reply("stats", R"([1,-5,10,20,30,0.25])"), std::nullopt},
    };
    // expect_read runs from_str on each text and compares the result with the expected message, or
    // expects a refusal where the expected value is nullopt.
    for (const auto& c : cases) expect_read(c, IpcResponseWrapper::from_str);
}

// An unknown key gives an error listing the six accepted keys in declaration order.
TEST(ResponseReader, UnknownKeyListsTheSixKeysInOrder) {
    const auto read = IpcResponseWrapper::from_str(reply("settings", "1"));
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(std::string(read.error().what())
                  .find("`ipc_status`, `status`, `stats`, `app_settings`, `account`, `string`"),
              std::string::npos)
        << read.error().what();
}

TEST(ResponseWriter, WritesWholeMessages) {
    const std::pair<IpcResponseWrapper, std::string> cases[] = {
        {answer(IpcStatus::Success, 7), R"({"id":7,"response":{"ipc_status":"success"}})"},
        {answer(IpcStatus::TrustedSSIDNotFound),
         reply("ipc_status", R"("trusted_s_s_i_d_not_found")")},
        {answer(DaemonStatus::DisabledForWiFi), reply("status", R"("DisabledForWiFi")")},
        {answer(std::string("a\"\\/\b\f\n\r\t\x01\x1f\xC3\xA9")),
         reply("string", R"("a\"\\/\b\f\n\r\t\u0001\u001f)"
                         "\xC3\xA9\"")},
        {answer(sample_account()), reply("account", account_json)},
        {answer(stats_with_loss(0.1f)), reply("stats", stats_json("30", "0.1"))},
        {answer(stats_with_loss(std::nanf(""))), reply("stats", stats_json("30", "null"))},
        {answer(stats_with_loss(-std::numeric_limits<float>::infinity())),
         reply("stats", stats_json("30", "null"))},
        {answer(AppSettings::initial()),
         reply("app_settings",
               R"({"always_on":false,"operation_mode":"Loxo","disable_for_wifi":false,)"
               R"("disable_for_ethernet":false,"disable_for_networks":[)" +
                   repeat(ssid_json(""), 10) + R"(],"families":"Off"})")},
    };
    for (const auto& [message, json] : cases) {
        EXPECT_EQ(message.to_string(), json);
    }
}

// Result codes and daemon states print their PascalCase names. A response prints as
// Variant(value). Text is quoted with the apostrophe escaped, and a whole-number float still
// prints with ".0", so 3 shows as 3.0.
TEST(ResponseText, DebugTextsOfResultsAndStates) {
    const std::pair<IpcStatus, std::string_view> results[] = {
        {IpcStatus::Success, "Success"},
        {IpcStatus::CriticalError, "CriticalError"},
        {IpcStatus::ApiError, "ApiError"},
        {IpcStatus::MissingRegistration, "MissingRegistration"},
        {IpcStatus::RegistrationMismatch, "RegistrationMismatch"},
        {IpcStatus::StringConversionError, "StringConversionError"},
        {IpcStatus::LoxoNotConnected, "LoxoNotConnected"},
        {IpcStatus::StorageError, "StorageError"},
        {IpcStatus::TrustedSSIDLimitReached, "TrustedSSIDLimitReached"},
        {IpcStatus::TrustedSSIDNotFound, "TrustedSSIDNotFound"},
        {IpcStatus::OtherError, "OtherError"},
    };
    for (const auto& [status, text] : results) EXPECT_EQ(debug_name(status), text);
    EXPECT_EQ(debug_name(DaemonStatus::IPCError), "IPCError");
    EXPECT_EQ(debug_name(DaemonStatus::RegistrationInProgress), "RegistrationInProgress");
    EXPECT_EQ(debug_name(DaemonStatus::DisabledForNetwork), "DisabledForNetwork");
    EXPECT_EQ(to_debug_string(answer(IpcStatus::StorageError, 4)),
              "IpcResponseWrapper { id: 4, response: IpcStatus(StorageError) }");
    EXPECT_EQ(to_debug_string(IpcResponse{DaemonStatus::Connected}), "Status(Connected)");
    EXPECT_EQ(to_debug_string(IpcResponse{std::string("it's")}), R"(String("it\'s"))");
    EXPECT_EQ(to_debug_string(IpcResponse{stats_with_loss(3)}),
              "Stats(LoxoStats { loxo_is_on: true, time_since_handshake: -5, bytes_sent: 10, "
              "bytes_received: 20, estimated_latency_ms: 30, estimated_loss: 3.0 })");
}

}  // namespace
}  // namespace loxo
