/*
 * Tests how AppearanceManager picks light or dark from the override environment variable, and how
 * a theme change is logged and delivered to observers. The fixture pins that variable for each
 * test. Registering and notifying from a worker thread is posted to the main queue, so tests drain
 * it with processEvents before checking.
 */
#include "Common/Logging/Log.h"
#include "Common/UI/AppearanceManager.h"
#include "Platform/Dispatch.h"
#include "Platform/SystemAppearance.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Pins the look through the environment for one test and restores it afterwards.
class AppearanceTest : public testing::Test {
  protected:
    void TearDown() override {
        // Resetting to "light" and clearing loggers leaves every following test on a known theme
        // with no recording logger attached.
        qputenv(SystemAppearance::kOverrideVariable, "light");
        Log::setLoggers({});
    }
    static void pin(const char* value) { qputenv(SystemAppearance::kOverrideVariable, value); }
};

TEST_F(AppearanceTest, OverrideDecidesInAnyLetterCase) {
    struct Case {
        const char* value;
        bool dark;
    } cases[] = {
        {"dark", true}, {"DARK", true}, {" Dark ", true}, {"light", false}, {"LIGHT", false}};
    for (const auto& c : cases) {
        pin(c.value);
        EXPECT_EQ(AppearanceManager::isDarkMode(), c.dark) << c.value;
        EXPECT_EQ(AppearanceManager::currentTheme(),
                  c.dark ? AppearanceManager::Theme::dark : AppearanceManager::Theme::light);
    }
}

TEST_F(AppearanceTest, WithoutOverrideThePaletteDecides) {
    // An empty or unknown value such as "purple" falls through to the palette.
    pin("");
    EXPECT_FALSE(AppearanceManager::isDarkMode());  // the default palette is light
    pin("purple");
    EXPECT_FALSE(AppearanceManager::isDarkMode());
}

TEST_F(AppearanceTest, ThemeChangeLogsOnceBeforeObserversRun) {
    auto events = std::make_shared<std::vector<QString>>();
    auto recorder = std::make_shared<RecordingLogger>();
    recorder->onLog = [events](const QString& message) { events->push_back("log: " + message); };
    Log::setLoggers({recorder});
    AppearanceManager& manager = AppearanceManager::shared();
    QObject observer;
    manager.addThemeObserver(&observer, [events] { events->push_back("first"); });
    manager.addThemeObserver(&observer, [events] { events->push_back("second"); });

    pin("dark");
    manager.themeChanged();
    // The log line comes before both observers, and observers run in the order they were added.
    EXPECT_EQ(*events, (std::vector<QString>{"log: Theme updated to: dark", "first", "second"}));
    // Exactly one entry shows the change is logged once, from notifyThemeChanged.
    ASSERT_EQ(recorder->entries.size(), 1u);
    EXPECT_EQ(recorder->entries[0].function, "notifyThemeChanged");
    EXPECT_EQ(recorder->entries[0].file, "AppearanceManager");
    EXPECT_EQ(recorder->entries[0].level, LogLevel::info);
}

TEST_F(AppearanceTest, ObserverAddedFromAnotherThreadArrivesThroughTheMainQueue) {
    AppearanceManager& manager = AppearanceManager::shared();
    const int before = receiverCount(manager, &AppearanceManager::themeDidChange);
    auto calls = std::make_shared<int>(0);
    QObject observer;
    // join only ends the worker's call, but the connection is queued, so the receiver count stays
    // at before until processEvents.
    std::thread([&] { manager.addThemeObserver(&observer, [calls] { ++*calls; }); }).join();
    // Not yet: queued on the main queue.
    EXPECT_EQ(receiverCount(manager, &AppearanceManager::themeDidChange), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiverCount(manager, &AppearanceManager::themeDidChange), before + 1);

    manager.notifyThemeChanged();
    EXPECT_EQ(*calls, 1);

    // A change noticed off the main thread still calls the observers there.
    std::thread([&] { manager.notifyThemeChanged(); }).join();
    // A notification from a worker is queued, so calls stays 1 until the main queue runs.
    EXPECT_EQ(*calls, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(*calls, 2);
}

}  // namespace
