/*
 * Tests where the configuration is read from and how its values are resolved.
 * Configuration::files() lists the files in priority order, chosen from the TESSALY_CONFIG and
 * XDG_CONFIG_HOME variables. valueFrom() resolves one key across such a list, falling back to the
 * key's own default. value() and reload() do the same for the files the process's environment
 * selects. ScopedEnvironment sets or unsets (std::nullopt) the variables for its own lifetime, so
 * each case or test leaves the environment as it found it. The last test does the same for the log
 * directory and XDG_STATE_HOME.
 */
#include "Common/Logging/FileLogManager.h"
#include "Platform/Configuration.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace {

// A non-empty TESSALY_CONFIG is the only file. Otherwise the user's file comes before the
// system's. The user's file sits under XDG_CONFIG_HOME only when that is absolute, and under
// home/.config otherwise. For example, "/cfg" gives "/cfg/<organisation>/Configuration.ini", then
// kSystemFile; "cfg" and "./cfg" give the home fallback.
TEST(ConfigurationFiles, NamedFileElseTheUsersOverTheSystems) {
    const QString home = QDir::homePath();
    const QString system = Configuration::kSystemFile;
    const QString organisation = build_info::kOrganizationName;
    const struct {
        const char* what;
        std::optional<QString> named;
        std::optional<QString> configHome;
        QStringList files;
    } cases[] = {
        {"named file alone", "/srv/t.ini", "/cfg", {"/srv/t.ini"}},
        {"empty name is no name",
         "",
         "/cfg",
         {"/cfg/" + organisation + "/Configuration.ini", system}},
        {"absolute XDG_CONFIG_HOME",
         std::nullopt,
         "/cfg",
         {"/cfg/" + organisation + "/Configuration.ini", system}},
        {"relative XDG_CONFIG_HOME is ignored",
         std::nullopt,
         "cfg",
         {home + "/.config/" + organisation + "/Configuration.ini", system}},
        {"dot-relative XDG_CONFIG_HOME is ignored",
         std::nullopt,
         "./cfg",
         {home + "/.config/" + organisation + "/Configuration.ini", system}},
        {"unset XDG_CONFIG_HOME",
         std::nullopt,
         std::nullopt,
         {home + "/.config/" + organisation + "/Configuration.ini", system}},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so each case's variables are undone before the next case sets its
        // own.
        const ScopedEnvironment environment{
            {{"TESSALY_CONFIG", c.named}, {"XDG_CONFIG_HOME", c.configHome}}};
        // Comparing the joined text also checks the order of the files, and a failure prints both
        // lists in full.
        EXPECT_EQ(Configuration::files().join(" | "), c.files.join(" | ")) << c.what;
    }
}

// A user file that sets one key keeps every other key of the system's file.
TEST(ConfigurationLayers, KeyByKeyTheUsersOverTheSystemsOverTheDefaults) {
    using namespace ConfigurationKeys;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath("user.ini");
    const QString system = dir.filePath("system.ini");
    {
        // Each QSettings lives in its own block so its destructor writes the file before
        // valueFrom() reads it.
        QSettings file(user, QSettings::IniFormat);
        file.setValue(digTool.name, "/opt/bin/dig");
        file.setValue(webHost.name, "user.example");
    }
    {
        QSettings file(system, QSettings::IniFormat);
        file.setValue(helpDeskHost.name, "desk.example");
        file.setValue(helpDeskApiToken.name, "token");
        file.setValue(webHost.name, "system.example");
    }
    // A key set in neither file whose default is empty reads as the empty string.
    const ConfigurationKey nowhere{"Nowhere/set", "", false};
    const struct {
        ConfigurationKey key;
        QString value;
    } cases[] = {
        {digTool, "/opt/bin/dig"},            // the user's alone
        {webHost, "user.example"},            // both: the user's
        {helpDeskHost, "desk.example"},       // the system's alone
        {helpDeskApiToken, "token"},          // the system's alone
        {traceHost, "tessaly.vantorel.com"},  // the built-in default
        {nowhere, ""},
    };
    // The first file in the list that has the key wins; a key in neither file gets its default.
    for (const auto& c : cases)
        EXPECT_EQ(Configuration::valueFrom({user, system}, c.key), c.value) << c.key.name;
    // A missing user file leaves the system's.
    EXPECT_EQ(Configuration::valueFrom({dir.filePath("none.ini"), system}, webHost),
              "system.example");
}

// What a deployment writes by hand is the value, commas and blanks inside it included; what
// QSettings writes (quoted and escaped) reads back as the text it was given.
TEST(ConfigurationValues, EveryValueIsTheTextWritten) {
    using namespace ConfigurationKeys;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString byHand = dir.filePath("hand.ini");
    {
        // Written as raw bytes, not through QSettings, so the file holds text exactly as a person
        // would type it, unquoted.
        QFile file(byHand);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "; written by the help desk\n"
            "[Reporting]\nsecret=a,bc\n"
            "[HelpDesk]\napiToken = tok, en \nhost=\"desk, quoted\"\n"
            "[Tools]\ndig=/opt/my dig/dig\n"
            "[Updates]\nhost=\n");
    }
    // Blanks around "tok, en" are dropped but the comma stays. The quotes around "desk, quoted"
    // go. "host=" with nothing after it gives the empty string, not the default. webHost, absent
    // from the file, gives its default.
    const struct {
        ConfigurationKey key;
        QString value;
    } byHandCases[] = {
        {reportingSecret, "a,bc"},
        {helpDeskApiToken, "tok, en"},
        {helpDeskHost, "desk, quoted"},
        {digTool, "/opt/my dig/dig"},
        {updatesHost, ""},
        {webHost, webHost.defaultValue},
    };
    for (const auto& c : byHandCases)
        EXPECT_EQ(Configuration::valueFrom({byHand}, c.key), c.value) << c.key.name;

    // Every text overwrites the same key in the same file; the inner block writes it before the
    // read.
    const QString written = dir.filePath("written.ini");
    // Each text holds a character that QSettings' INI writer has to quote or escape: a comma,
    // outer blanks, quotes, a backslash, non-ASCII letters, ';' and '=', or a line break.
    const QString texts[] = {"a,b",         " padded ",          "say \"hi\"",
                             "back\\slash", "caf\u00e9, \u4e2d", "semi;colon=equals",
                             "line\nbreak"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        {
            QSettings file(written, QSettings::IniFormat);
            file.setValue(reportingSecret.name, text);
        }
        EXPECT_EQ(Configuration::valueFrom({written}, reportingSecret), text);
    }
}

// With no configuration file at all every key has its own default, also a key that the
// list of all keys leaves out.
TEST(ConfigurationValues, EveryKeysDefaultWithNoFileAtAll) {
    using namespace ConfigurationKeys;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Not in ConfigurationKeys::all, so its default can only come from the key itself.
    const ConfigurationKey unlisted{"Tools/unlisted", "/usr/bin/unlisted", false};
    const struct {
        ConfigurationKey key;
        const char* value;
    } defaults[] = {
        {webHost, "www.vantorel.com"},
        {traceHost, "tessaly.vantorel.com"},
        {resolverCheckZone, "resolver.tessaly.vantorel.com"},
        {helpDeskHost, "support.vantorel.com"},
        {helpDeskApiToken, ""},
        {daemonLogDirectory, "/var/log/vantorel"},
        {digTool, "/usr/bin/dig"},
        {updatesHost, ""},
        {updatesIdentifier, ""},
        {reportingSecret, ""},
        {unlisted, "/usr/bin/unlisted"},
    };
    // Fails once a key is added to all without an expected default here, so the table keeps up
    // with the key list.
    for (const ConfigurationKey& key : all) {
        const bool listed =
            std::any_of(std::begin(defaults), std::end(defaults),
                        [&](const auto& c) { return !qstrcmp(c.key.name, key.name); });
        EXPECT_TRUE(listed) << key.name << " has no expected default here";
    }
    // The user's file is looked for only inside the empty temporary directory, whether through
    // XDG_CONFIG_HOME or through HOME's fallback.
    const ScopedEnvironment environment{{{"TESSALY_CONFIG", std::nullopt},
                                         {"XDG_CONFIG_HOME", dir.filePath("config")},
                                         {"HOME", dir.path()}}};
    // The system-wide file is the one file a test cannot move away.
    if (QFileInfo::exists(Configuration::kSystemFile))
        GTEST_SKIP() << Configuration::kSystemFile.toStdString() << " exists on this machine";
    // Reloading first makes value() read the files this environment selects.
    Configuration::reload();
    for (const auto& c : defaults) EXPECT_EQ(Configuration::value(c.key), c.value) << c.key.name;
    Configuration::reload();
}

// Every secret key must default to the empty string, and no two keys in all may share a name.
TEST(ConfigurationLayers, NoSecretHasADefaultAndEveryKeyIsNamedOnce) {
    QStringList names;
    for (const ConfigurationKey& key : ConfigurationKeys::all) {
        if (key.secret) {
            EXPECT_STREQ(key.defaultValue, "") << key.name;
        }
        EXPECT_FALSE(names.contains(key.name)) << key.name;
        names << key.name;
    }
}

// Only an absolute XDG_STATE_HOME is used. A relative, empty or unset one falls back to
// HOME/.local/state/<organisation>/Logs.
TEST(FileLogDirectory, RelativeXdgStateHomeIsIgnored) {
    const QString organisation = build_info::kOrganizationName;
    const QString fallback = QDir::homePath() + "/.local/state/" + organisation + "/Logs";
    const struct {
        std::optional<QString> stateHome;
        QString directory;
    } cases[] = {
        {"/state", "/state/" + organisation + "/Logs"},
        {"state", fallback},
        {"../state", fallback},
        {"", fallback},
        {std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment environment{{{"XDG_STATE_HOME", c.stateHome}}};
        // The unset case prints as "(unset)" in a failure message.
        EXPECT_EQ(FileLogManager::standardLogsDirectory(), c.directory)
            << c.stateHome.value_or("(unset)").toStdString();
    }
}

}  // namespace
