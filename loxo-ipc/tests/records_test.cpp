// Settings and account records: their operations, texts and C layout.
#include "loxo/proto/c_records.hpp"
#include "test_support.hpp"

extern "C" {
// These five functions have C linkage, so the sizes and the offset they report can be compared
// with the fixed numbers the C++ side expects.
size_t loxo_c_size_of_trusted_ssid(void);
size_t loxo_c_size_of_app_settings(void);
size_t loxo_c_size_of_account(void);
size_t loxo_c_size_of_stats(void);
size_t loxo_c_offset_of_families(void);
}

namespace loxo {
namespace {

// try_from takes a name of up to 32 bytes and refuses anything longer with an error text, not by
// cutting it. A shorter name zero-fills the bytes after its length. That tail matters: removal
// compares every byte, as RemoveNeedsAllBytesEqual shows.
TEST(TrustedSSID, TryFromTakesAtMost32Bytes) {
    const std::string name32(32, 'x');
    const auto full = TrustedSSID::try_from(name32);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->len, 32);
    EXPECT_EQ(std::string(full->ssid.begin(), full->ssid.end()), name32);

    const auto too_long = TrustedSSID::try_from(std::string(33, 'x'));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), "SSIDs are at most 32 bytes long");

    EXPECT_EQ(TrustedSSID::try_from("").value(), TrustedSSID{});
    const auto home = ssid("home");
    EXPECT_EQ(home.len, 4);
    // For "home" the length is 4, so bytes 4 to 31 (28 bytes) must all be zero.
    EXPECT_TRUE(std::all_of(home.ssid.begin() + 4, home.ssid.end(), [](auto b) { return b == 0; }));
}

// The fixture gives each test a default-built AppSettings. names() turns each entry of
// trusted_networks() into a std::string. The assertions below show that only non-empty slots
// appear, in slot order.
class TrustedNetworks : public ::testing::Test {
  protected:
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : settings.trusted_networks()) out.emplace_back(n.begin(), n.end());
        return out;
    }
    AppSettings settings;
};

// The empty name is accepted but occupies nothing, so the first "a" still lands in slot 0. The
// second "a" goes into slot 1, since duplicates are not checked. The loop then adds 8 more names
// to slots 2 to 9. With all ten slots used, a further add returns false and leaves every field as
// it was. An entry whose length is 33 is refused before any slot is used.
TEST_F(TrustedNetworks, AddFillsTheFirstEmptySlot) {
    EXPECT_TRUE(settings.add_trusted_network(ssid("")));  // stored, though it leaves the slot empty
    EXPECT_TRUE(settings.add_trusted_network(ssid("a")));
    EXPECT_TRUE(settings.add_trusted_network(ssid("a")));  // duplicates are not looked for
    EXPECT_EQ(settings.disable_for_networks[0], ssid("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "a"}));

    EXPECT_FALSE(settings.add_trusted_network(TrustedSSID{33, {}}));
    for (int i = 2; i < 10; ++i) EXPECT_TRUE(settings.add_trusted_network(ssid("n")));
    const AppSettings before = settings;
    EXPECT_FALSE(settings.add_trusted_network(ssid("b")));
    EXPECT_EQ(settings, before);
}

// Slots 2 and 7 are set directly, leaving gaps; names() still lists only those two. Removal
// matches on all 33 bytes. A stray byte at index 31 fails, as does the prefix "hom" with its
// shorter length. The exact match clears slot 2 back to a default TrustedSSID, and a second
// removal then finds nothing.
TEST_F(TrustedNetworks, RemoveNeedsAllBytesEqual) {
    settings.disable_for_networks[2] = ssid("home");
    settings.disable_for_networks[7] = ssid("work");
    EXPECT_EQ(names(), (std::vector<std::string>{"home", "work"}));

    TrustedSSID dirty_tail = ssid("home");
    dirty_tail.ssid[31] = 1;
    EXPECT_FALSE(settings.remove_trusted_network(dirty_tail));
    EXPECT_FALSE(settings.remove_trusted_network(ssid("hom")));
    EXPECT_TRUE(settings.remove_trusted_network(ssid("home")));
    EXPECT_EQ(settings.disable_for_networks[2], TrustedSSID{});
    EXPECT_FALSE(settings.remove_trusted_network(ssid("home")));
    EXPECT_EQ(names(), (std::vector<std::string>{"work"}));
}

// The first slot carries length 255 with 32 bytes of value 65, followed by 9 empty slots to make
// ten. The stored length stays at 255, yet both the names and the display text use only the 32
// bytes of the array, giving 32 'A' characters.
TEST_F(TrustedNetworks, LengthBeyondTheArrayIsCutTo32Bytes) {
    // A faulty peer can send any 8-bit length; nothing past the array is read.
    const auto read = IpcResponseWrapper::from_str(
        R"({"id":1,"response":{"app_settings":{"always_on":true,"operation_mode":"Loxo",)"
        R"("disable_for_networks":[{"len":255,"ssid":[)" +
        repeat("65", 32) + "]}," + repeat(ssid_json(""), 9) + "]}}}");
    ASSERT_TRUE(read.has_value()) << read.error().what();
    settings = std::get<AppSettings>(read->response.payload);
    EXPECT_EQ(names(), std::vector<std::string>{std::string(32, 'A')});
    EXPECT_EQ(to_display_string(settings),
              "AppSettings: Always On: true; Mode: Loxo; Hearthguard: Off; Disabled for WiFi: "
              "false; Disabled for Ethernet: false; Trusted for \"" +
                  std::string(32, 'A') + "\";");
}

// With every slot empty, the text ends after the Ethernet flag and has no "Trusted for" part.
// "Hearthguard" shows the families value. In the debug form, trusted names follow in slot order,
// here slot 2 before slot 7, each as its own quoted "Trusted for" entry.
TEST(AppSettingsText, DisplayText) {
    AppSettings settings = AppSettings::initial();
    settings.always_on = true;
    EXPECT_EQ(to_display_string(settings),
              "AppSettings: Always On: true; Mode: Loxo; Hearthguard: Off; Disabled for WiFi: "
              "false; Disabled for Ethernet: false;");

    settings.operation_mode = OperationMode::LoxoWithDnsOverTls;
    settings.families = Families::Malware;
    settings.disable_for_wifi = true;
    settings.disable_for_networks[2] = ssid("two");
    settings.disable_for_networks[7] = ssid("seven");
    EXPECT_EQ(to_debug_string(settings),
              "AppSettings: Always On: true; Mode: LoxoWithDnsOverTls; Hearthguard: Malware; "
              "Disabled for WiFi: true; Disabled for Ethernet: false; Trusted for \"two\"; "
              "Trusted for \"seven\";");
}

TEST(AppSettingsText, NetworkNamesInDebugForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"A\xFF", "\"A\xEF\xBF\xBD\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's a\\b", R"("it\'s a\\b")"},
        {"t\tr\rn\n", R"("t\tr\rn\n")"},
        {std::string("nul\0", 4), R"("nul\u{0}")"},
        {"\x7F\x1B", R"("\u{7f}\u{1b}")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"e\xCC\x81", R"("e\u{301}")"},  // combining acute accent
        {"a\xC2\xA0"
         "b",
         R"("a\u{a0}b")"},                             // no-break space
        {"\xE2\x80\x8B", R"("\u{200b}")"},             // zero-width space (format)
        {"\xEE\x80\x80", R"("\u{e000}")"},             // private use
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji is printable
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},              // one maximal invalid subpart
        {"\xF0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // three
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate bytes
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        AppSettings settings;
        ASSERT_TRUE(settings.add_trusted_network(ssid(name)));
        const std::string text = to_display_string(settings);
        EXPECT_EQ(text.substr(text.find(" Trusted for ")), " Trusted for " + shown + ";");
    }
}

// A 16-byte id prints as lowercase hex in groups of 8-4-4-4-12. A default Account prints all
// zeros, role Parent, type Free, and zero data and usage.
TEST(AccountText, DebugText) {
    Account account;
    EXPECT_EQ(to_debug_string(account),
              "Account: Registration: 00000000-0000-0000-0000-000000000000; ID: "
              "00000000-0000-0000-0000-000000000000; Role: Parent; Type: Free; Monthly premium "
              "data: 0; Monthly usage: 0;");
    // registration gets bytes 0 to 15, giving 00010203-..., and id gets 0xF0+i, giving
    // f0f1f2f3-...; premium_data is set to the largest 64-bit unsigned value so the test can check
    // it prints in full.
    for (std::uint8_t i = 0; i < 16; ++i) {
        account.registration[i] = i;
        account.id[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    account.role = LoxoAccountRole::Child;
    account.account_type = LoxoAccountType::Limited;
    account.premium_data = 18446744073709551615u;
    account.usage = 42;
    EXPECT_EQ(to_debug_string(account),
              "Account: Registration: 00010203-0405-0607-0809-0a0b0c0d0e0f; ID: "
              "f0f1f2f3-f4f5-f6f7-f8f9-fafbfcfdfeff; Role: Child; Type: Limited; Monthly premium "
              "data: 18446744073709551615; Monthly usage: 42;");
    EXPECT_EQ(debug_name(LoxoAccountType::Unlimited), "Unlimited");
}

// components splits each mode into a flag and a DNS transport. The flag is true only for the three
// Loxo modes, and plain Loxo has no transport.
TEST(OperationModes, Components) {
    const std::pair<OperationMode, ModeComponents> cases[] = {
        {OperationMode::DnsOverHttps, {false, DnsTransport::Https}},
        {OperationMode::DnsOverTls, {false, DnsTransport::Tls}},
        {OperationMode::Loxo, {true, DnsTransport::None}},
        {OperationMode::LoxoWithDnsOverHttps, {true, DnsTransport::Https}},
        {OperationMode::LoxoWithDnsOverTls, {true, DnsTransport::Tls}},
    };
    for (const auto& [mode, parts] : cases) EXPECT_EQ(components(mode), parts);
}

// Ten trusted slots of 33 bytes (1 length byte plus 32 name bytes) take 330 of the 344 bytes of
// AppSettings. families starts at offset 340, leaving its 4 bytes at the end. The static_assert
// checks the C++ view at compile time, while the calls check the C-linked side at run time.
TEST(CRecords, LayoutIsTheSameInCAndCxx) {
    EXPECT_EQ(loxo_c_size_of_trusted_ssid(), 33u);
    EXPECT_EQ(loxo_c_size_of_app_settings(), 344u);
    EXPECT_EQ(loxo_c_size_of_account(), 56u);
    EXPECT_EQ(loxo_c_size_of_stats(), 40u);
    EXPECT_EQ(loxo_c_offset_of_families(), 340u);
    static_assert(sizeof(::AppSettings) == 344 && sizeof(::LoxoStats) == 40);
}

// Each field is copied across by to_c. The trusted name in slot 9, the last of ten, converts back
// to an equal TrustedSSID through from_c. Negative values in the stats, -1 and -4, keep their
// sign.
TEST(CRecords, ConvertFieldByField) {
    AppSettings settings = AppSettings::initial();
    settings.always_on = true;
    settings.disable_for_ethernet = true;
    settings.disable_for_networks[9] = ssid("last");
    settings.families = Families::Full;
    const ::AppSettings c = to_c(settings);
    EXPECT_TRUE(c.always_on);
    EXPECT_EQ(c.operation_mode, OPERATION_MODE_LOXO);
    EXPECT_FALSE(c.disable_for_wifi);
    EXPECT_TRUE(c.disable_for_ethernet);
    EXPECT_EQ(c.disable_for_networks[9].len, 4);
    EXPECT_EQ(from_c(c.disable_for_networks[9]), ssid("last"));
    EXPECT_EQ(c.families, FAMILIES_FULL);

    const ::LoxoStats stats = to_c(LoxoStats{true, -1, 2, 3, -4, 0.5f});
    EXPECT_EQ(stats.time_since_handshake, -1);
    EXPECT_EQ(stats.estimated_latency_ms, -4);
    EXPECT_EQ(stats.estimated_loss, 0.5f);

    Account account;
    account.id[15] = 9;
    account.role = LoxoAccountRole::Child;
    account.usage = 7;
    const ::Account ca = to_c(account);
    EXPECT_EQ(ca.id[15], 9);
    EXPECT_EQ(ca.role, LOXO_ACCOUNT_ROLE_CHILD);
    EXPECT_EQ(ca.usage, 7u);

    // Raw values outside the known range, 5 for modes and 3 for families, give nullopt instead of
    // being cast to an enumerator.
    EXPECT_EQ(operation_mode_from_c(OPERATION_MODE_DNS_OVER_TLS), OperationMode::DnsOverTls);
    EXPECT_EQ(operation_mode_from_c(5), std::nullopt);
    EXPECT_EQ(families_from_c(FAMILIES_MALWARE), Families::Malware);
    EXPECT_EQ(families_from_c(3), std::nullopt);
}

}  // namespace
}  // namespace loxo
