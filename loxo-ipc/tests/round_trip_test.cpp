// Writing then reading gives back the same value, for every request and record.
#include "test_support.hpp"

namespace loxo {
namespace {

using Kind = IpcRequest::Kind;

// Covers only kinds numbered from 0 up to SetFamiliesMode. Kinds that carry an argument get
// several values: five modes, both flag values, three family values and three SSIDs.
std::vector<IpcRequest> every_request() {
    std::vector<IpcRequest> requests;
    for (auto k = 0; k <= static_cast<int>(Kind::SetFamiliesMode); ++k) {
        const auto kind = static_cast<Kind>(k);
        switch (kind) {
            case Kind::SetMode:
                for (int m = 0; m <= 4; ++m) {
                    requests.push_back(IpcRequest::set_mode(static_cast<OperationMode>(m)));
                }
                break;
            case Kind::SetAlwaysOn:
            case Kind::SetDisableWiFi:
            case Kind::SetDisableEthernet:
                // One loop serves three boolean kinds; the nested conditional picks the factory
                // that matches the kind.
                for (const bool flag : {false, true}) {
                    requests.push_back(kind == Kind::SetAlwaysOn ? IpcRequest::set_always_on(flag)
                                       : kind == Kind::SetDisableWiFi
                                           ? IpcRequest::set_disable_wi_fi(flag)
                                           : IpcRequest::set_disable_ethernet(flag));
                }
                break;
            case Kind::SetTrustedSSID:
                // The name holds non-ASCII bytes, a double quote and a backslash, all of which a
                // text form has to escape.
                requests.push_back(IpcRequest::set_trusted_s_s_i_d(ssid("caf\xC3\xA9\"\\")));
                requests.push_back(IpcRequest::set_trusted_s_s_i_d(TrustedSSID{200, {1, 2}}));
                break;
            case Kind::ClearTrustedSSID:
                requests.push_back(
                    IpcRequest::clear_trusted_s_s_i_d(ssid(std::string(32, '\xFF'))));
                break;
            case Kind::SetFamiliesMode:
                for (int f = 0; f <= 2; ++f) {
                    requests.push_back(IpcRequest::set_families_mode(static_cast<Families>(f)));
                }
                break;
            // Kinds without an argument are built from the kind alone.
            default:
                requests.emplace_back(kind);
        }
    }
    return requests;
}

TEST(RoundTrip, EveryRequest) {
    std::uint64_t id = 0;
    for (const IpcRequest& request : every_request()) {
        const IpcRequestWrapper message{id, request};
        // The ids run 0, 7, 224, 6951, 215488 and so on, then wrap modulo 2^64, so later requests
        // also carry large ids.
        id = id * 31 + 7;
        const auto bytes = message.to_vec();
        const auto read = IpcRequestWrapper::from_slice(bytes);
        // ASSERT stops at the first message that cannot be read and prints its text and the error.
        ASSERT_TRUE(read.has_value()) << message.to_string() << ": " << read.error().what();
        // Compares the whole wrapper, id included.
        EXPECT_EQ(*read, message) << message.to_string();
    }
}

TEST(RoundTrip, EveryAnswer) {
    // Fields differ from their initial values so that something other than defaults is carried;
    // slot 4 of disable_for_networks holds control characters.
    AppSettings settings = AppSettings::initial();
    settings.disable_for_wifi = true;
    settings.families = Families::Malware;
    settings.disable_for_networks[4] = ssid("\x01\x1F\t\n");
    Account account;
    account.registration.fill(0xAB);
    account.role = LoxoAccountRole::Child;
    account.account_type = LoxoAccountType::Unlimited;
    // 2^64 − 1, the largest std::uint64_t.
    account.premium_data = 18446744073709551615u;

    std::vector<IpcResponse::Payload> payloads = {
        settings,
        AppSettings{},
        account,
        LoxoStats{true, std::numeric_limits<std::int64_t>::min(), 1, 18446744073709551615u,
                  std::numeric_limits<std::int32_t>::min(), 0.1f},
        LoxoStats{false, 0, 0, 0, 0, 1e-45f},
        LoxoStats{false, 0, 0, 0, 0, 3.4028235e38f},
        std::string(),
        std::string("text with \0 NUL, \"quotes\", \xF0\x9F\x98\x80 and \x1F", 36),
    };
    // One payload for each status numbered 0 to 10, then for each daemon status numbered 0 to 11.
    for (int s = 0; s <= 10; ++s) payloads.emplace_back(static_cast<IpcStatus>(s));
    for (int s = 0; s <= 11; ++s) payloads.emplace_back(static_cast<DaemonStatus>(s));

    for (const auto& payload : payloads) {
        const IpcResponseWrapper message{42, {payload}};
        const auto read = IpcResponseWrapper::from_slice(message.to_vec());
        ASSERT_TRUE(read.has_value()) << message.to_string() << ": " << read.error().what();
        EXPECT_EQ(*read, message) << message.to_string();
    }
}

}  // namespace
}  // namespace loxo
