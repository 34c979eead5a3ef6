#include "Common/Logging/FileLogManager.h"
#include "Platform/Configuration.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

TEST(ConfigurationFiles, NamedFileElseTheUsersOverTheSystems) {
    const QString home = QDir::homePath();
    const QString system = Configuration::kSystemFile;
    const struct {
        const char* what;
        std::optional<QString> named;
        std::optional<QString> configHome;
        QStringList files;
    } cases[] = {
        {"named file alone", "/srv/t.ini", "/cfg", {"/srv/t.ini"}},
        {"empty name is no name", "", "/cfg", {"/cfg/Vantorel/Configuration.ini", system}},
        {"absolute XDG_CONFIG_HOME",
         std::nullopt,
         "/cfg",
         {"/cfg/Vantorel/Configuration.ini", system}},
        {"relative XDG_CONFIG_HOME is ignored",
         std::nullopt,
         "cfg",
         {home + "/.config/Vantorel/Configuration.ini", system}},
        {"dot-relative XDG_CONFIG_HOME is ignored",
         std::nullopt,
         "./cfg",
         {home + "/.config/Vantorel/Configuration.ini", system}},
        {"unset XDG_CONFIG_HOME",
         std::nullopt,
         std::nullopt,
         {home + "/.config/Vantorel/Configuration.ini", system}},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment environment{
            {{"TESSALY_CONFIG", c.named}, {"XDG_CONFIG_HOME", c.configHome}}};
        EXPECT_EQ(Configuration::files().join(" | "), c.files.join(" | ")) << c.what;
    }
}

// A user file that sets one key keeps every other key of the system's file.
TEST(ConfigurationLayers, KeyByKeyTheUsersOverTheSystemsOverTheDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath("user.ini");
    const QString system = dir.filePath("system.ini");
    {
        QSettings file(user, QSettings::IniFormat);
        file.setValue("Tools/dig", "/opt/bin/dig");
        file.setValue("Web/host", "user.example");
    }
    {
        QSettings file(system, QSettings::IniFormat);
        file.setValue("HelpDesk/host", "desk.example");
        file.setValue("HelpDesk/apiToken", "token");
        file.setValue("Web/host", "system.example");
    }
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"Tools/dig", "/opt/bin/dig"},                  // the user's alone
        {"Web/host", "user.example"},                   // both: the user's
        {"HelpDesk/host", "desk.example"},              // the system's alone
        {"HelpDesk/apiToken", "token"},                 // the system's alone
        {"Service/traceHost", "tessaly.vantorel.com"},  // the built-in default
        {"Nowhere/set", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Configuration::valueFrom({user, system}, c.key), c.value) << c.key;
    // A missing user file leaves the system's.
    EXPECT_EQ(Configuration::valueFrom({dir.filePath("none.ini"), system}, "Web/host"),
              "system.example");
}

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

TEST(FileLogDirectory, RelativeXdgStateHomeIsIgnored) {
    const QString fallback = QDir::homePath() + "/.local/state/Vantorel/Logs";
    const struct {
        std::optional<QString> stateHome;
        QString directory;
    } cases[] = {
        {"/state", "/state/Vantorel/Logs"},
        {"state", fallback},
        {"../state", fallback},
        {"", fallback},
        {std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment environment{{{"XDG_STATE_HOME", c.stateHome}}};
        EXPECT_EQ(FileLogManager::standardLogsDirectory(), c.directory)
            << c.stateHome.value_or("(unset)").toStdString();
    }
}

}  // namespace
