/*
 * Checks the text helpers the interface relies on: looking up localized strings in a bundle
 * folder, cutting long outside text to a shown length, and finding where a substring occurs.
 * Before each case the fixture writes an English and a German JSON table into a fresh temporary
 * folder. Those cases then build a Bundle over that folder and choose a preferred localization
 * before each lookup. The last three tests use no fixture: one reads the real main bundle, and the
 * others call plain functions over tables of inputs and expected results.
 */
#include "Common/UI/Localization.h"
#include "Common/UI/ShortenedText.h"
#include "Common/UI/TextRanges.h"
#include "Platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The lproj folder is created first because opening a file cannot create missing folders. The
// QFile closes when it leaves scope, so its bytes are on disk before the caller's next lookup
// reads them. An ASSERT failure here returns only from this helper, not from the test that called
// it.
void writeTable(const QString& path, const QByteArray& json) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

class LocalizationTest : public testing::Test {
  protected:
    // The two tables share keys so that each fallback can be told apart. In German, "blank" and
    // "newlines" hold only whitespace and "padded" holds real words, while "only-english" and
    // "german-only" each exist in just one table.
    void SetUp() override {
        writeTable(dir.filePath("en.lproj/Localizable.json"), R"({
            "greeting": "Hello",
            "only-english": "English only",
            "blank": "Blank in German",
            "padded": "Padded",
            "newlines": "Newlines"
        })");
        writeTable(dir.filePath("de.lproj/Localizable.json"), R"({
            "greeting": "Hallo",
            "blank": "   ",
            "padded": "  Gepolstert  ",
            "newlines": "\n\t\n",
            "german-only": "Nur Deutsch"
        })");
    }

    // Removed with its contents when the fixture is destroyed; gtest builds a new fixture for each
    // case, so every case starts from the two tables SetUp wrote.
    QTemporaryDir dir;
};

TEST_F(LocalizationTest, FallsBackToEnglishThenToTheKey) {
    Bundle bundle(dir.path());
    bundle.setPreferredLocalization("de");
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"greeting", "Hallo"},          {"only-english", "English only"},
        {"blank", "Blank in German"},   {"newlines", "Newlines"},
        {"padded", "  Gepolstert  "},  // blanks around words are kept
        {"german-only", "Nur Deutsch"}, {"status-waiting", "status-waiting"},
    };
    // German text wins unless it is missing or only whitespace. So "blank" (three spaces) and
    // "newlines" (newline, tab, newline) fall back to English, while "padded" keeps its
    // surrounding spaces because it holds words. A key in neither table, "status-waiting", comes
    // back unchanged.
    for (const auto& c : cases) EXPECT_EQ(localizedString(c.key, bundle), c.expected) << c.key;

    // With English preferred, the German table is not consulted at all, so "german-only" yields
    // its own key rather than the German text.
    bundle.setPreferredLocalization("en");
    EXPECT_EQ(localizedString("greeting", bundle), "Hello");
    EXPECT_EQ(localizedString("german-only", bundle), "german-only");
}

TEST_F(LocalizationTest, WithoutEnglishFolderBothLookupsUseTheBundle) {
    // The English folder is removed before the Bundle is built, which leaves German as the only
    // table. A whitespace-only German text is then returned as it is, and an English-only key
    // comes back as the key.
    QDir(dir.filePath("en.lproj")).removeRecursively();
    Bundle bundle(dir.path());
    bundle.setPreferredLocalization("de");
    EXPECT_EQ(localizedString("greeting", bundle), "Hallo");
    EXPECT_EQ(localizedString("blank", bundle), "   ");  // no English text to fall back to
    EXPECT_EQ(localizedString("only-english", bundle), "only-english");
}

TEST_F(LocalizationTest, ATableChangedOnDiskIsReadAgain) {
    Bundle bundle(dir.path());
    bundle.setPreferredLocalization("en");
    EXPECT_EQ(localizedString("greeting", bundle), "Hello");
    // The table is rewritten while the same Bundle is still alive, and the second lookup must see
    // the new text, so results from the first read are not reused.
    writeTable(dir.filePath("en.lproj/Localizable.json"), R"({"greeting": "Good day"})");
    EXPECT_EQ(localizedString("greeting", bundle), "Good day");
}

TEST(MainBundleTexts, EveryKeyHasAnEnglishText) {
    QStringList keys = {"status-ipc-error",
                        "status-connected",
                        "status-disconnected",
                        "status-connecting",
                        "status-disconnecting",
                        "status-reconnecting",
                        "status-no-netowrk",
                        "status-registration-missing",
                        "status-registration-inprogress",
                        "status-waiting",
                        "registration-not-found",
                        "your-dns-queries-are-private-and-faster",
                        "faster-highlight",
                        "your-internet-is-now-private",
                        "private-highlight",
                        "your-dns-queries-are-not-private",
                        "your-internet-is-not-private",
                        "not-private-highlight",
                        "securing-your-connection",
                        "no-internet-connection-found",
                        "disabled-for-wifi",
                        "disabled-for-ethernet",
                        "disabled-for-network",
                        "preferences-feedback",
                        "tessaly",
                        "tessaly-with-loxo",
                        "preferences-button",
                        "send-feedback",
                        "about-title",
                        "main-menu-quit",
                        "preferences-general",
                        "guide-about-loxo-title",
                        "guide-about-loxo-text",
                        "continue-button",
                        "privacy-policy-title",
                        "privacy-policy-accept-info",
                        "back-button",
                        "accept-button",
                        "privacy-policy-about-privacy-policy",
                        "privacy-policy-about-terms-of-service",
                        "about-privacy-policy-link",
                        "about-tos-link",
                        "about-check-for-updates",
                        "feedback-help-center-unavailable",
                        "link-unavailable",
                        "about-copyright",
                        "preferences-title",
                        "preferences-account",
                        "off",
                        "service-mode-tessaly",
                        "service-mode-loxo",
                        "service-mode-loxo-plus",
                        "loxo",
                        "https",
                        "tls",
                        "version",
                        "connectivity-information",
                        "connection",
                        "dns-protocol",
                        "colocation-center",
                        "your-device",
                        "connection-type",
                        "public-ip",
                        "loxo-id",
                        "launch-at-login",
                        "launch-at-login-info",
                        "launch-at-login-refused",
                        "loxo-plus",
                        "limited",
                        "unlimited",
                        "this-device",
                        "devices-table-header-title",
                        "device-nickname",
                        "remove-device",
                        "done-button",
                        "trusted-networks-header",
                        "network-name",
                        "network-kind",
                        "log-dns-queries",
                        "time",
                        "dns-questions",
                        "dns-answers",
                        "resolving-time",
                        "feedback-email-address",
                        "feedback-subject",
                        "feedback-subject-default",
                        "feedback-description",
                        "feedback-description-default",
                        "feedback-submit-button",
                        "feedback-share-debug",
                        "feedback-success-title",
                        "feedback-submit-success",
                        "feedback-submit-error",
                        "feedback-help-center-link",
                        "feedback-help-center-text",
                        "feedback-email-validation",
                        "feedback-body-validation",
                        "feedback-subject-validation"};
    // Adds privacy_policy_headline_1, privacy_policy_paragraph_1, privacy_policy_headline_2 and
    // privacy_policy_paragraph_2, in underscore form unlike the listed keys.
    for (int n : {1, 2}) {
        keys << QStringLiteral("privacy_policy_headline_%1").arg(n)
             << QStringLiteral("privacy_policy_paragraph_%1").arg(n);
    }
    // Adds a prefix key and a text key for each of data usage items 1 through 4, eight keys in
    // all.
    for (int n = 1; n <= 4; ++n) {
        keys << QStringLiteral("privacy-policy-data-usage-prefix-%1").arg(n)
             << QStringLiteral("privacy-policy-data-usage-%1").arg(n);
    }
    Bundle english = Bundle::main();
    english.setPreferredLocalization("en");
    for (const QString& key : keys) {
        const QString text = localizedString(key, english);
        // A result equal to the key means the lookup fell through every table, so the key has no
        // English entry; the next check also rejects entries that are only whitespace.
        EXPECT_NE(text, key) << key.toStdString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
    }
}

TEST(ShortenedOutsideText, CutsLongTextWithoutSplittingACharacter) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Case {
        QString text;
        qsizetype maxLength;
        QString expected;
    } cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven char", 10, QString::fromUtf8("eleven ch\u2026")},
        {"abcdefgh" + emoji + "xyz", 10, QString::fromUtf8("abcdefgh\u2026")},
        {"abcdefg" + emoji + "xyz", 10, "abcdefg" + emoji + QString::fromUtf8("\u2026")},
        {"", 10, ""},
    };
    // Lengths count UTF-16 units, and the ellipsis takes one of them. "eleven char" has 11 units,
    // so 9 are kept and the ellipsis makes 10. The emoji is two units. After "abcdefgh" a cut at 9
    // units would split the pair, so only 8 units stay and the result is 9 long. After "abcdefg"
    // the emoji ends exactly at unit 9, so it fits whole before the ellipsis.
    for (const auto& c : cases)
        EXPECT_EQ(shortenedOutsideText(c.text, c.maxLength), c.expected) << c.text.toStdString();
    const QString huge(400'000, 'v');
    // Without a length argument the default kShownOutsideTextLength applies, so a 400,000-unit
    // input must come out exactly that long.
    EXPECT_EQ(shortenedOutsideText(huge).size(), kShownOutsideTextLength);
}

TEST(TextRanges, FindsNonOverlappingOccurrencesInUtf16Units) {
    struct Case {
        QString text;
        QString substring;
        QList<TextRange> expected;
    } cases[] = {
        {"aaaa", "aa", {{0, 2}, {2, 2}}},
        {"aaa", "aa", {{0, 2}}},
        {"your internet is private, private", "private", {{17, 7}, {26, 7}}},
        {"Private private", "private", {{8, 7}}},  // letter case counts
        {QString::fromUtf8("a\U0001F600b\U0001F600"),
         QString::fromUtf8("\U0001F600"),
         {{1, 2}, {4, 2}}},
        {QString::fromUtf8("\U0001F600\U0001F600x"), "x", {{4, 1}}},
        {"abc", "abcd", {}},
        {"", "a", {}},
        {"abc", "", {}},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9"), {}},  // no normalisation
    };
    // Each expected range is {start, length} in UTF-16 units. Matches never overlap: "aaaa" gives
    // two, at 0 and 2, but "aaa" gives only one. Each emoji spans two units, so in the mixed text
    // the matches start at 1 and 4. An empty text or an empty substring yields no range. A
    // decomposed e with a combining accent does not match the precomposed letter.
    for (const auto& c : cases)
        EXPECT_EQ(ranges(c.text, c.substring), c.expected) << c.text.toStdString();
}

}  // namespace
