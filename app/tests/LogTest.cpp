/*
 * Tests the logging layer: how file and function names are shortened, how log levels map to raw
 * text, how one message fans out to every installed sink, how errors become message text, and how
 * outside text is escaped before it is logged. The fixture installs two RecordingLogger sinks
 * before each case and installs an empty list afterwards. That way no sink outlives its case, and
 * tests without the fixture log to no recorder. Cases that need no sinks call the name and text
 * helpers directly.
 */
#include "Common/Logging/ConsoleLog.h"
#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Common/Model/LoxoDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class LogTest : public testing::Test {
  protected:
    // The order of this list is the order in which the sinks are called, which
    // MessagesReachEverySinkInOrderWithShortNames checks.
    void SetUp() override { Log::setLoggers({first, second}); }
    void TearDown() override { Log::setLoggers({}); }

    std::shared_ptr<RecordingLogger> first = std::make_shared<RecordingLogger>();
    std::shared_ptr<RecordingLogger> second = std::make_shared<RecordingLogger>();
};

struct NameCase {
    const char* input;
    const char* expected;
};

TEST(LogNames, ShortFileNameIsLastComponentUpToFirstDot) {
    const NameCase cases[] = {
        {"/a/b/AppDelegate.src", "AppDelegate"},
        {"/a/b/Makefile", "Makefile"},
        {"/x/.src", "src"},
        {"/x/Log.test.cpp", "Log"},
        {"/a/b/", "b"},
        {"", ""},
        {"/", ""},
    };
    // A name that starts with a dot keeps the text after it, so "/x/.src" gives "src". A trailing
    // slash is ignored, so "/a/b/" gives "b". An empty path or "/" gives an empty name.
    for (const auto& c : cases)
        EXPECT_EQ(Log::shortFileName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(LogNames, ShortFunctionNameIsTextBeforeFirstParenthesis) {
    const NameCase cases[] = {
        {"applicationDidFinishLaunching(_:)", "applicationDidFinishLaunching"},
        {"update", "update"},
        {"(x)", "x)"},
        {"", ""},
        {"(", ""},
    };
    // A parenthesis at the very start is dropped and the text after it is kept, so "(x)" gives
    // "x)" and a lone "(" gives an empty name.
    for (const auto& c : cases)
        EXPECT_EQ(Log::shortFunctionName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

// A static member and a lambda inside a member check that callerName reports the enclosing
// function's bare name, not a qualified name or a lambda's name.
struct Caller {
    static QString name() { return Log::callerName(std::source_location::current()); }
    QString fromLambda() {
        return [] { return Log::callerName(std::source_location::current()); }();
    }
};

TEST(LogNames, CallerNameIsTheBareFunctionName) {
    EXPECT_EQ(Caller::name(), "name");
    EXPECT_EQ(Caller().fromLambda(), "fromLambda");
}

TEST(LogLevelText, RawValuesRoundTripCaseSensitively) {
    for (LogLevel level : {LogLevel::verbose, LogLevel::info, LogLevel::error})
        EXPECT_EQ(logLevelFromRawValue(rawValue(level)), level);
    // "Info" is rejected although "info" is a valid raw value, so matching is case-sensitive; an
    // empty string matches no level.
    EXPECT_EQ(logLevelFromRawValue("Info"), std::nullopt);
    EXPECT_EQ(logLevelFromRawValue(""), std::nullopt);
}

TEST_F(LogTest, MessagesReachEverySinkInOrderWithShortNames) {
    std::vector<int> order;
    first->onLog = [&](const QString&) { order.push_back(1); };
    second->onLog = [&](const QString&) { order.push_back(2); };
    // Path and function are passed explicitly, so the entry must show "Worker" and "run" rather
    // than this test's own call site.
    Log::log("hello", LogLevel::info, "run(_:)", "/src/app/Worker.cpp", 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(first->entries.size(), 1u);
    EXPECT_EQ(first->entries[0].message, "hello");
    EXPECT_EQ(first->entries[0].function, "run");
    EXPECT_EQ(first->entries[0].file, "Worker");
    EXPECT_TRUE(first->entries[0].memory.has_value());  // /proc is readable here
}

TEST_F(LogTest, VerboseReachesNoSink) {
    // Both the shortcut and an explicit verbose level must leave the sink empty.
    Log::verbose("quiet");
    Log::log("quiet", LogLevel::verbose);
    EXPECT_TRUE(first->entries.empty());
}

TEST_F(LogTest, InfoCarriesTheCallSite) {
    Log::info("here");
    ASSERT_EQ(first->entries.size(), 1u);
    EXPECT_EQ(first->entries[0].level, LogLevel::info);
    // The call site comes from where Log::info is called: the file is this test file, and the
    // function is TestBody, the method gtest generates for a test body.
    EXPECT_EQ(first->entries[0].file, "LogTest");
    EXPECT_EQ(first->entries[0].function, "TestBody");
}

TEST_F(LogTest, ErrorTextFromErrorAndMessage) {
    const LogError plain{"Broken pipe", 32, "POSIX", {}};
    const LogError withInfo{"Failed", 5, "Daemon", {{"reason", "late"}}};
    const LogError urlError{
        "Timed out", -1001, LogError::kUrlLoadingDomain, {{"url", "https://x"}}};
    struct Case {
        std::optional<LogError> error;
        std::optional<QString> message;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "only message", "only message"},
        {plain, std::nullopt, "Broken pipe (code 32)"},
        {plain, "Write failed", "Write failed: Broken pipe (code 32)"},
        {withInfo, "Setup", "Setup: Failed (code 5) (user info {reason: late})"},
        {urlError, std::nullopt, "Timed out (code -1001)"},
        // An answer's text cannot start a line of its own.
        {LogError{"bad\n2026 forged", 1, "Server", {{"k", "v\r\n"}}}, "Upload",
         "Upload: bad\\x0a2026 forged (code 1) (user info {k: v\\x0d\\x0a})"},
    };
    // The cases trace the format: an optional message and colon, then the description, then "(code
    // N)", then the user info in braces. The URL-loading error drops its user info, and with
    // neither an error nor a message nothing is logged. Line breaks in a server's text and in its
    // user info become \x0a and \x0d escapes.
    for (const auto& c : cases) {
        // Cleared between cases so that each case's single entry is its own.
        first->entries.clear();
        Log::error(c.error, c.message);
        if (!c.expected) {
            EXPECT_TRUE(first->entries.empty());
            continue;
        }
        ASSERT_EQ(first->entries.size(), 1u) << c.expected->toStdString();
        EXPECT_EQ(first->entries[0].message, *c.expected);
        EXPECT_EQ(first->entries[0].level, LogLevel::error);
    }
}

// Outside text in a log line can neither start a line of its own nor reach a terminal as
// an escape sequence; printable text, including other scripts, stays as it is.
TEST(LogText, ControlCharactersAreEscaped) {
    // C1 controls are shown as the two UTF-8 bytes that encode them, so U+0085 becomes \xc2\x85.
    // Backslash and quotes pass through unchanged here, unlike in the device description below.
    const struct {
        QString text;
        const char* logged;
    } cases[] = {
        {"Kitchen laptop", "Kitchen laptop"},
        {"a\nb", "a\\x0ab"},
        {"a\r\nb", "a\\x0d\\x0ab"},
        {"tab\there", "tab\\x09here"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"nul" + QString(QChar(0)) + "x", "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {QString(QChar(0x85)) + QChar(0x9b), "\\xc2\\x85\\xc2\\x9b"},  // C1: NEL, CSI
        {"Café 東京 \\ \"q\"", "Café 東京 \\ \"q\""},
        // Invalid UTF-8 became replacement characters when it was read.
        {QString::fromUtf8("bad\xff\xfe"), "bad\uFFFD\uFFFD"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedLogText(c.text), QString::fromUtf8(c.logged)) << c.logged;
}

TEST(LogText, DeviceNamesInTheDeviceListStayOnTheirLine) {
    const std::vector<LoxoDevice> devices{
        {"1", "desktop", "pc\n241214 10:00:00.000 [ERROR] forged", "\x1b]0;x\x07", true},
        {"2", "phone", "back\\slash \"quoted\"", std::nullopt, false},
    };
    // The description quotes names: a backslash or quote gets a backslash before it, control
    // characters become \x escapes, and an absent model prints as nil. A line break inside a name
    // therefore stays inside its quotes on one line.
    const QString text = description(devices);
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_FALSE(text.contains(u'\x1b'));
    EXPECT_EQ(text,
              R"([LoxoDevice(id: "1", type: "desktop", name: Optional("pc\x0a241214 10:00:00.000 )"
              R"([ERROR] forged"), model: Optional("\x1b]0;x\x07"), active: true), )"
              R"(LoxoDevice(id: "2", type: "phone", name: Optional("back\\slash \"quoted\""), )"
              R"(model: nil, active: false)])");
}

TEST_F(LogTest, FlushAndClearReachEverySink) {
    Log::flushAll();
    Log::clearAll();
    for (const auto& sink : {first, second}) {
        // Each sink must see exactly one flush and one clear, one per call above.
        EXPECT_EQ(sink->flushes, 1);
        EXPECT_EQ(sink->clears, 1);
    }
}

TEST(ConsoleLogEntry, FormatWithAndWithoutFootprint) {
    EXPECT_EQ(ConsoleLog::entryText(42, "AppDelegate", "launch", "Started", std::nullopt),
              "@[42.AppDelegate.launch] Started");
    // 3 * 1024 * 1024 bytes appears as "(3.0 MiB)" between the bracketed prefix and the message;
    // without a footprint, that part and its space are left out.
    EXPECT_EQ(ConsoleLog::entryText(42, "AppDelegate", "launch", "Started", 3 * 1024 * 1024),
              "@[42.AppDelegate.launch] (3.0 MiB) Started");
}

}  // namespace
