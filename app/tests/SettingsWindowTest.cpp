// The settings and About windows end to end: real widgets under the offscreen platform,
// the development daemon behind the bridge, the trace page and the help desk on loopback
// HTTPS and a stand-in resolver tool.
#include "About/AboutManager.h"
#include "About/AboutView.h"
#include "ApplicationWindows.h"
#include "Common/Controls/CustomTextView.h"
#include "Common/Controls/SettingCheckBox.h"
#include "Common/Logging/Log.h"
#include "Common/Model/DefaultsKeys.h"
#include "Common/UI/Localization.h"
#include "DevelopmentDaemon.h"
#include "LoopbackHttpsServer.h"
#include "Loxo/LoxoIPC.h"
#include "NoProgramForLinks.h"
#include "Platform/LoginItem.h"
#include "Platform/SystemAppearance.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsManager.h"
#include "Settings/ShellActions.h"
#include "Settings/TabViews/Account/DeviceListModel.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsView.h"
#include "Settings/TabViews/GeneralSettings/GeneralSettingsViewController.h"
#include "StandInLauncher.h"
#include "TestConfiguration.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextLayout>
#include <QtMath>

#include <map>

#include <gtest/gtest.h>

#include <atomic>

// Records the addresses the application asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT

  public slots:
    // The slot's name is what SetUp passes to QDesktopServices::setUrlHandler, so renaming it
    // silently stops the recording. Addresses are appended in the order they are opened, which
    // lets tests check urls[0] and urls[1] against the order of their clicks.
    void open(const QUrl& url) { urls.append(url); }

  public:
    // Each test gets a new fixture and so a new recorder, which means this list starts empty in
    // every test and only collects https addresses opened during that test.
    QList<QUrl> urls;
};

namespace {

using namespace std::chrono_literals;

// Expectations compare against the localized string for a key rather than fixed wording, so the
// tests follow whatever text the UI itself looks up.
QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

// Answers the trace page and the help desk's ticket requests.
HttpResponse serviceAnswer(const HttpRequest& request) {
    // The general tab's colocation and public IP labels are read from this plain-text key=value
    // body, and tests wait for "FRA" to know the diagnostics have finished.
    if (request.requestLine.startsWith("GET /edge/trace"))
        return {200, "colo=FRA\nip=192.0.2.7\nloxo=plus\n", {{"Content-Type", "text/plain"}}};
    // Every other request, including the help desk's ticket POST, gets a 201 with a request id,
    // which the feedback tab treats as a sent ticket. Tests that count trace requests must
    // therefore filter by request line.
    return {201, R"({"request":{"id":7}})"};
}

// Writes or removes the launcher's autostart entry, as the launch sequence does.
bool setAutostartEntry(bool enabled) {
    // The result of LoginItem::setEnabled carries an error() when it fails, and it converts to
    // false in that case. Tests assert this call so the autostart entry is in a known state before
    // the window reads it.
    return bool(LoginItem::setEnabled(LoginItem::launcherIdentifier(),
                                      LoginItem::launcherExecutable(), enabled));
}

// Members are built in declaration order, and several depend on earlier ones: toolPath needs dir,
// and configuration reads server.authority() and toolPath. Moving configuration above server or
// dir would hand it unbuilt values. Destruction runs in reverse, so configuration goes first and
// the log last.
class SettingsWindowTest : public testing::Test {
  protected:
    // The application's HTTPS requests to the loopback server only verify once its certificate is
    // trusted, and that is done once for the whole suite.
    static void SetUpTestSuite() { LoopbackHttpsServer::trustTestCertificate(); }

    void SetUp() override {
        // Installing the recording logger first lets logged() see every message the windows write
        // during the test.
        Log::setLoggers({log});
        // Routing https to the recorder keeps links from reaching a browser and lets tests check
        // what was opened. TearDown removes the handler before the recorder is destroyed.
        QDesktopServices::setUrlHandler("https", &urlRecorder, "open");
        QFile tool(toolPath);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The script configured as the dig tool prints one quoted word, which gives the resolver
        // check an answer without a network lookup.
        tool.write("#!/bin/sh\necho '\"dot\"'\n");
        tool.close();
        // Without owner-execute the application could not run the script as the dig tool.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override {
        // A window left open would be raised, not rebuilt, by the next test's open(), so every
        // test must end with both windows closed.
        EXPECT_TRUE(closeSettingsAndAbout()) << "a window stayed open";
        QDesktopServices::unsetUrlHandler("https");
        // Appearance tests leave "dark" set after their loop, so the override is reset to light
        // for the tests that follow.
        qputenv(SystemAppearance::kOverrideVariable, "light");
        // The bridge is released before the loggers are cleared, so anything logged while it shuts
        // down still has somewhere to go.
        bridge.reset();
        Log::setLoggers({});
    }

    void startDaemon(std::vector<std::string> options) {
        // The daemon must be running before LoxoIPC::setup, which the next lines assert. The About
        // tests never call this, so their bridge stays null.
        ASSERT_TRUE(daemon.start(std::move(options)));
        bridge = LoxoIPC::create();
        ASSERT_TRUE(bridge->setup());
    }

    // Opens the window at the tab titled with the text of `tabKey`.
    QWidget* open(const char* tabKey) {
        // An unknown key makes tabs.at throw std::out_of_range, so a misspelled key fails the test
        // instead of opening some default tab.
        const std::map<std::string, SettingsTab> tabs{
            {"preferences-general", SettingsTab::general},
            {"preferences-account", SettingsTab::account},
            {"preferences-feedback", SettingsTab::feedback}};
        // openSettings raises an existing window instead of building a second one, so the returned
        // pointer may be the window from an earlier call. settingsWindow() returns null once the
        // window has closed.
        SettingsManager::openSettings(tabs.at(tabKey), bridge);
        return SettingsManager::settingsWindow();
    }
    template <class T>
    T* find(const char* name) const {
        // Only the settings window's children are searched. The result is null when no window is
        // open or when no child has that name and type, which is why the feedback alert and the
        // device sheet are reachable through here.
        QWidget* window = SettingsManager::settingsWindow();
        return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString labelText(const char* name) const {
        const auto* label = find<QLabel>(name);
        // "<missing>" keeps a missing label from passing a comparison with an empty expected text,
        // as idValueLabel's isEmpty() checks would otherwise do.
        return label ? label->text() : QStringLiteral("<missing>");
    }
    QString currentTab() const {
        const auto* tabs = find<QTabWidget>("settingsTabs");
        // With no tab widget the result is an empty string, which never equals a localized tab
        // title.
        return tabs ? tabs->tabText(tabs->currentIndex()) : QString();
    }
    bool logged(const QString& prefix) {
        // The scan holds the logger's own mutex and matches message prefixes only, so callers pass
        // the fixed start of a message without any detail that follows it.
        std::lock_guard lock(log->mutex);
        for (const auto& entry : log->entries)
            if (entry.message.startsWith(prefix)) return true;
        return false;
    }

    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    UrlRecorder urlRecorder;
    DevelopmentDaemon daemon;
    std::shared_ptr<LoxoIPC> bridge;
    // Every request is answered by serviceAnswer until a test replaces the script with setScript.
    // The server keeps each request for server.requests().
    LoopbackHttpsServer server{serviceAnswer};
    // The temporary directory, with the dig script and the daemon log folder inside it, is deleted
    // along with the fixture.
    QTemporaryDir dir;
    QString toolPath = dir.filePath("dig");
    // The trace host and the help desk host both point at the loopback server, and the dig tool
    // points at the script written in SetUp.
    TestConfiguration configuration{
        {{ConfigurationKeys::traceHost, server.authority()},
         {ConfigurationKeys::resolverCheckZone, "resolver.example"},
         {ConfigurationKeys::digTool, toolPath},
         {ConfigurationKeys::helpDeskHost, server.authority()},
         {ConfigurationKeys::helpDeskApiToken, "secret-token"},
         {ConfigurationKeys::daemonLogDirectory, dir.filePath("daemon")}}};
};

// A second open() returns the same window and keeps the feedback tab current even though the
// general tab was asked for. Only after the window has closed does a new open() honour the
// requested tab.
TEST_F(SettingsWindowTest, OneWindowOpensOnTheAskedTabAndIsOnlyRaisedLater) {
    startDaemon({"--registered"});
    QWidget* first = open("preferences-feedback");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(currentTab(), text("preferences-feedback"));
    EXPECT_EQ(first->windowTitle(), text("preferences-title"));
    // The window has a fixed size of 670 by 460, and equal minimum and maximum sizes make that
    // size unchangeable.
    EXPECT_EQ(first->size(), QSize(670, 460));
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "the window cannot be resized";
    const auto* tabs = find<QTabWidget>("settingsTabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), text("preferences-general"));
    EXPECT_EQ(tabs->tabText(1), text("preferences-account"));

    EXPECT_EQ(open("preferences-general"), first);
    EXPECT_EQ(currentTab(), text("preferences-feedback"));

    first->close();
    // Closing does not clear settingsWindow() at once, so events are processed until it reads
    // null. Otherwise the next open() would raise the closing window.
    ASSERT_TRUE(processEventsUntil([] { return SettingsManager::settingsWindow() == nullptr; }));
    EXPECT_NE(open("preferences-account"), nullptr);
    EXPECT_EQ(currentTab(), text("preferences-account"));
}

TEST_F(SettingsWindowTest, GeneralTabShowsTheConnectionAsTheServiceSeesIt) {
    startDaemon({"--registered"});
    // connectTunnel is asynchronous. Waiting for the connected status before opening makes the
    // tab's first reading see a connected daemon.
    bridge->connectTunnel();
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    open("preferences-general");

    // The labels fill asynchronously after the window opens, so each one is polled. On failure the
    // stream prints the label's last text.
    EXPECT_TRUE(processEventsUntil([&] {
        return labelText("connectionValueLabel") == text("service-mode-loxo-plus");
    })) << labelText("connectionValueLabel").toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return labelText("protocolValueLabel") == text("tls"); }));
    // The colocation and public IP values come from the colo and ip lines of serviceAnswer's trace
    // body.
    EXPECT_EQ(labelText("colocationValueLabel"), "FRA");
    EXPECT_EQ(labelText("publicIPValueLabel"), "192.0.2.7");
    EXPECT_EQ(labelText("connectionTypeValueLabel"), "NA");
    EXPECT_TRUE(labelText("appVersionLabel").startsWith(text("version") + " "));

    QString accountId;
    // The id is asked of the daemon directly, so the label is compared with what the daemon
    // reports rather than with a fixed value. The reported id is expected to be upper case
    // already.
    bridge->getAccountID([&](QString id) { accountId = id; });
    ASSERT_TRUE(processEventsUntil([&] { return !accountId.isEmpty(); }));
    EXPECT_TRUE(processEventsUntil([&] { return labelText("idValueLabel") == accountId; }));
    EXPECT_EQ(accountId, accountId.toUpper());
}

TEST_F(SettingsWindowTest, GeneralTabFollowsWhatAnotherClientDoesWhileItIsShown) {
    startDaemon({"--registered"});
    bridge->connectTunnel();
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    open("preferences-general");
    ASSERT_TRUE(processEventsUntil([&] {
        return labelText("connectionValueLabel") == text("service-mode-loxo-plus") &&
               !labelText("idValueLabel").isEmpty();
    }));

    // Another client of the daemon disconnects, deletes the registration and makes a
    // new one, while the tab stays shown.
    ASSERT_TRUE(askAsAnotherClient(ipc_disconnect));
    EXPECT_TRUE(processEventsUntil([&] {
        return labelText("connectionValueLabel") == text("off") &&
               labelText("protocolValueLabel") == text("off");
    })) << labelText("connectionValueLabel").toStdString();
    ASSERT_TRUE(askAsAnotherClient(ipc_delete_registration));
    EXPECT_TRUE(processEventsUntil([&] { return labelText("idValueLabel").isEmpty(); }))
        << "still shown: " << labelText("idValueLabel").toStdString();
    ASSERT_TRUE(askAsAnotherClient(ipc_new_registration));
    EXPECT_TRUE(processEventsUntil([&] { return !labelText("idValueLabel").isEmpty(); }));
    // None of these changes may switch the window to another tab.
    EXPECT_EQ(currentTab(), text("preferences-general"));
}

TEST_F(SettingsWindowTest, GeneralTabShowsOffWhileTheDaemonIsNotConnected) {
    startDaemon({"--registered"});
    // startDaemon does not connect the tunnel, so the status is checked not to be connected before
    // the tab is opened.
    ASSERT_NE(bridge->daemonStatus(), DAEMON_STATUS_CONNECTED);
    open("preferences-general");
    // "FRA" appearing shows the diagnostics have completed, so the off labels checked next are
    // settled values and not the tab's first draw.
    ASSERT_TRUE(processEventsUntil([&] { return labelText("colocationValueLabel") == "FRA"; }));
    EXPECT_EQ(labelText("connectionValueLabel"), text("off"));
    EXPECT_EQ(labelText("protocolValueLabel"), text("off"));
}

TEST_F(SettingsWindowTest, GeneralTabSeparatorsShowOnTheCardInBothLooks) {
    startDaemon({"--registered"});
    // The override is set before open() so each pass builds a new window in that look. Each pass
    // closes the window at its end, because otherwise the next open() would raise the old one.
    for (const char* look : {"light", "dark"}) {
        qputenv(SystemAppearance::kOverrideVariable, look);
        QWidget* window = open("preferences-general");
        ASSERT_TRUE(window);
        auto* card = find<QWidget>("connectivityCard");
        ASSERT_TRUE(card);
        const QList<QWidget*> separators =
            card->findChildren<QWidget*>(QStringLiteral("separator"));
        ASSERT_EQ(separators.size(), 2) << look;
        // Once the tab has settled, as drawn: each line's middle against the card above it.
        ASSERT_TRUE(processEventsUntil([&] { return labelText("colocationValueLabel") == "FRA"; }));
        // grab() renders the window into a pixmap even under the offscreen platform, which is what
        // gives the test pixels to compare.
        const QImage picture = window->grab().toImage();
        for (QWidget* separator : separators) {
            const QPoint middle = separator->mapTo(window, separator->rect().center());
            const QColor line = picture.pixelColor(middle);
            const QColor around = picture.pixelColor(middle - QPoint(0, 3));
            // Lightness runs from 0 to 255, so for example a line at 200 on a card at 240 differs
            // by 40 and passes, while a line at 225 on 240 differs by 15 and fails as invisible.
            EXPECT_GE(std::abs(line.lightness() - around.lightness()), 30)
                << look << ": separator " << line.name().toStdString() << " on card "
                << around.name().toStdString();
        }
        window->close();
        // Closing the window is necessary, since the next look is only applied to a window built
        // afresh.
        ASSERT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
    }
}

TEST_F(SettingsWindowTest, AChangeOfTheDaemonSettingsRunsTheDiagnosticsAgain) {
    startDaemon({"--registered"});
    open("preferences-general");
    // Only trace requests are counted; any other request the server records is ignored.
    const auto traceRequests = [&] {
        int n = 0;
        for (const auto& request : server.requests())
            n += request.requestLine.startsWith("GET /edge/trace");
        return n;
    };
    // Opening the tab runs the diagnostics once, which makes one trace request.
    ASSERT_TRUE(processEventsUntil([&] { return traceRequests() == 1; }));
    const auto setMode = [&](OperationMode mode) {
        // changed becomes true only when the callback reports success. A refused mode change
        // therefore makes processEventsUntil time out, and setMode returns false.
        std::atomic<bool> changed = false;
        bridge->setOperationMode(mode, [&](bool ok) { changed = ok; });
        return processEventsUntil([&] { return changed.load(); });
    };
    ASSERT_TRUE(setMode(OPERATION_MODE_DNS_OVER_TLS));
    // A change of operation mode made through the bridge must run the diagnostics again while the
    // tab is shown, which makes a second trace request.
    EXPECT_TRUE(processEventsUntil([&] { return traceRequests() == 2; }));

    // The bridge outlives the window and keeps its observer, which must then find no view
    // (under the address sanitizer, a use after free otherwise).
    SettingsManager::settingsWindow()->close();
    ASSERT_TRUE(processEventsUntil([] { return SettingsManager::settingsWindow() == nullptr; }));
    ASSERT_TRUE(setMode(OPERATION_MODE_DNS_OVER_HTTPS));
    const auto settled = std::chrono::milliseconds(GeneralSettingsViewModel::kSettingsSettleMs);
    // This wait is expected to time out. The settle time plus 500 ms leaves room for any delayed
    // rerun, and any trace request after the window has closed fails the test.
    EXPECT_FALSE(processEventsUntil([&] { return traceRequests() > 2; }, settled + 500ms));
}

TEST_F(SettingsWindowTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    startDaemon({"--registered"});
    const StandInLauncher launcher;
    // An enable is refused when no launcher is found at the expected path (the refusal text says
    // "there is no launcher at"), so the launcher must be placed before the box can write the
    // entry.
    ASSERT_TRUE(launcher.isPlaced());
    const QString entry = LoginItem::entryPath(LoginItem::launcherIdentifier());
    UserDefaults::standard().set(DefaultsKeys::launchAtLogin, true);
    // Both the stored choice and the autostart entry start out true, before the window reads them.
    ASSERT_TRUE(setAutostartEntry(true));  // as the launch has left it
    open("preferences-general");
    auto* box = find<QCheckBox>("launchAtLoginCheckBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());

    // The entry file and the stored default change inside click() itself. No events are processed
    // between the click and the checks.
    box->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
    box->click();
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
}

TEST_F(SettingsWindowTest, TheLaunchAtLoginBoxShowsTheAutostartEntryNotTheStoredChoice) {
    startDaemon({"--registered"});
    const StandInLauncher launcher;
    ASSERT_TRUE(launcher.isPlaced());
    const struct {
        bool stored;
        bool entry;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        UserDefaults::standard().set(DefaultsKeys::launchAtLogin, c.stored);
        ASSERT_TRUE(setAutostartEntry(c.entry));
        open("preferences-general");
        auto* box = find<QCheckBox>("launchAtLoginCheckBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.entry) << "stored " << c.stored << ", entry " << c.entry;
        // Each case closes the window so the next open() builds a new tab that reads the entry
        // again, rather than raising the old one.
        SettingsManager::settingsWindow()->close();
        ASSERT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
    }
}

TEST_F(SettingsWindowTest, AClosedWindowLeavesNoSettingsObserverBehind) {
    startDaemon({"--registered"});
    // Only the change is counted against the starting number, so receivers the bridge had before
    // any window opened do not matter.
    const int before = receiverCount(*bridge, &LoxoIPC::appSettingsChanged);
    for (int i = 0; i < 3; ++i) {
        open("preferences-general");
        // Each open window adds exactly one receiver. A window that left its observer behind would
        // show as before + 2 on the second pass.
        EXPECT_EQ(receiverCount(*bridge, &LoxoIPC::appSettingsChanged), before + 1);
        SettingsManager::settingsWindow()->close();
        ASSERT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
    }
    // After three cycles of opening and closing, the count must be back to where it started.
    EXPECT_EQ(receiverCount(*bridge, &LoxoIPC::appSettingsChanged), before);
}

TEST_F(SettingsWindowTest, ALoginItemThatCannotBeWrittenPutsTheBoxBack) {
    startDaemon({"--registered"});
    const QString entry = LoginItem::entryPath(LoginItem::launcherIdentifier());
    QFile::remove(entry);
    const QString folder = QFileInfo(entry).path();
    // Removing the folder also removes any entries inside it. The parent folder is created again
    // next, so that a plain file can take the folder's name.
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).path());
    // Writing the entry then fails, because its folder's path is taken by a plain file.
    QFile blocker(folder);  // a file where the autostart folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults::standard().set(DefaultsKeys::launchAtLogin, false);

    open("preferences-general");
    auto* box = find<QCheckBox>("launchAtLoginCheckBox");
    auto* refusal = find<QLabel>("launchAtLoginRefusalLabel");
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->isVisible());
    // The refused enable must leave the box unchecked, the stored choice false, and a log line
    // starting with the given prefix.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(UserDefaults::standard().boolean(DefaultsKeys::launchAtLogin));
    EXPECT_TRUE(logged("Could not update the login item"));
    // The user is told why, in the tab.
    const auto why = LoginItem::setEnabled(LoginItem::launcherIdentifier(),
                                           LoginItem::launcherExecutable(), true);
    ASSERT_FALSE(why);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), text("launch-at-login-refused") + " " + why.error());
    // The blocking file is removed so later autostart writes can create the folder again.
    QFile::remove(folder);
}

// The height `text` takes in `font` when its lines are at most `width` wide and break
// between words, or inside a word too long for a line: what a text needs to be read whole.
int heightOfLines(const QString& text, const QFont& font, int width) {
    // WrapAtWordBoundaryOrAnywhere breaks inside a word only when the word cannot fit on a line,
    // which matters for the 300-character word case below.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    // Line heights can be fractional, so the total is rounded up. Three lines of 15.2 make 45.6,
    // which gives 46.
    return qCeil(height);
}

// Every text and control of `view` that is shown has the height it asks for and the height
// its text takes at its width, and is drawn whole inside its window; the ones that are not
// are named with their sizes.
testing::AssertionResult everyRowShownWhole(QWidget& view) {
    // Positions and visibility are judged against the top-level window, not against view, because
    // a row can fit its parent and still fall outside the window.
    QWidget& window = *view.window();
    QStringList cut;
    QList<QWidget*> rows;
    for (QLabel* label : view.findChildren<QLabel*>()) rows.append(label);
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) rows.append(button);
    for (QWidget* row : rows) {
        // Rows hidden within the window, such as the refusal label while nothing is refused, are
        // skipped.
        if (!row->isVisibleTo(&window)) continue;
        // A row that computes height from width is asked at its current width; any other row is
        // asked for its size hint.
        int needed =
            row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
        // A wrapped label may ask for less than its text takes, so the laid-out height at its
        // contents width, plus top and bottom margins, becomes the floor.
        if (const auto* label = qobject_cast<QLabel*>(row); label && label->wordWrap()) {
            const QMargins margins = label->contentsMargins();
            needed = std::max(
                needed, heightOfLines(label->text(), label->font(), label->contentsRect().width()) +
                            margins.top() + margins.bottom());
        }
        // No row may be shorter than one line of its own font.
        needed = std::max(needed, row->fontMetrics().height());
        const QRect inWindow(row->mapTo(&window, QPoint()), row->size());
        // A row counts as whole only if it is at least as high as needed, lies fully inside the
        // window, and is not clipped by a parent or sibling, which is what comparing its
        // visibleRegion with its full rect checks.
        const bool whole = row->height() >= needed && window.rect().contains(inWindow) &&
                           row->visibleRegion() == QRegion(row->rect());
        if (!whole)
            cut << QStringLiteral("%1 \"%2\": %3 high of %4, at %5,%6, %7 high of it shown")
                       .arg(row->objectName(), row->property("text").toString().left(24))
                       .arg(row->height())
                       .arg(needed)
                       .arg(inWindow.x())
                       .arg(inWindow.y())
                       .arg(row->visibleRegion().boundingRect().height());
    }
    if (cut.isEmpty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cut in the " << window.width() << "x" << window.height()
                                       << " window:\n  " << cut.join("\n  ").toStdString();
}

// A changed text reaches the window's layout in passes, one level each.
void settleLayouts() {
    // Each pass delivers the layout requests posted by the pass before, so eight passes reach
    // eight levels of nested layouts. A deeper nesting would need more passes.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

TEST_F(SettingsWindowTest, NoRowOfTheGeneralTabIsCutByWhyLaunchAtLoginWasRefused) {
    startDaemon({"--registered"});
    // The refusal names a launcher that is not there, below a folder of the case's choosing.
    const struct {
        const char* what;
        QString applicationFolder;
    } cases[] = {
        {"a short reason", QStringLiteral("/none")},
        {"a reason of three lines",
         QStringLiteral("/none") + QStringLiteral("/a folder with a long name").repeated(7)},
        {"a reason of one long word", QStringLiteral("/") + QString(300, u'x')},
    };
    for (const char* look : {"light", "dark"}) {
        qputenv(SystemAppearance::kOverrideVariable, look);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(look) + ", " + c.what);
            // The entry is removed first, so the click below is an enable, which is the action the
            // path checks refuse.
            ASSERT_TRUE(setAutostartEntry(false));
            LoginItem::setApplicationPathForTests(c.applicationFolder + "/bin/vantorel-tessaly");
            QWidget* window = open("preferences-general");
            ASSERT_TRUE(window);
            // The refusal text appears inside this click. settleLayouts then lets the longer text
            // propagate through the layouts before any row is measured.
            find<QCheckBox>("launchAtLoginCheckBox")->click();
            LoginItem::setApplicationPathForTests({});
            auto* refusal = find<QLabel>("launchAtLoginRefusalLabel");
            ASSERT_TRUE(refusal->isVisible());
            EXPECT_TRUE(refusal->text().contains("there is no launcher at"))
                << refusal->text().toStdString();
            settleLayouts();
            EXPECT_TRUE(everyRowShownWhole(*find<QWidget>("generalSettingsView")));
            // The window may grow taller to show the reason, but it must keep its width.
            EXPECT_EQ(window->width(), 670);

            // Once nothing is refused, the window has its own size again.
            const StandInLauncher launcher;
            ASSERT_TRUE(launcher.isPlaced());
            // With the launcher placed, the same click enables successfully. That hides the
            // refusal, and the window must shrink back to 670 by 460.
            find<QCheckBox>("launchAtLoginCheckBox")->click();
            EXPECT_FALSE(refusal->isVisible());
            settleLayouts();
            EXPECT_EQ(window->size(), QSize(670, 460));
            window->close();
            ASSERT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
        }
    }
}

TEST_F(SettingsWindowTest, BothUpdateButtonsAskTheApplicationToCheck) {
    startDaemon({"--registered"});
    int checks = 0;
    QObject application;  // stands in for the application delegate
    // The connection uses application as its context object, so it ends when application goes out
    // of scope and cannot touch checks after the test.
    QObject::connect(&ShellActions::shared(), &ShellActions::updateCheckRequested, &application,
                     [&] { ++checks; });
    open("preferences-general");
    find<QPushButton>("checkForUpdatesButton")->click();
    AboutManager::showAboutWindow();
    AboutManager::aboutWindow()->findChild<QPushButton*>("checkForUpdatesButton")->click();
    // Both emissions are counted right after the clicks without processing events, which expects
    // the button handlers to emit in the same thread.
    EXPECT_EQ(checks, 2);
}

TEST_F(SettingsWindowTest, AccountTabShowsAPaidTypeAndMarksThisDevice) {
    // The options ask the daemon for an account of type "limited", which the tab must show as a
    // paid account.
    startDaemon({"--registered", "--account-type", "limited"});
    open("preferences-account");
    auto* label = find<QLabel>("accountTypeLabel");
    ASSERT_TRUE(processEventsUntil(
        [&] { return label->isVisible() && label->text().contains(text("loxo-plus")); }));
    // The accessible name is the localized plan name, a space, and the localized account type in
    // upper case.
    EXPECT_EQ(label->accessibleName(), text("loxo-plus") + " " + text("limited").toUpper());

    auto* table = find<QTableView>("devicesTable");
    ASSERT_TRUE(processEventsUntil([&] { return table->model()->rowCount() == 3; }));
    const QAbstractItemModel& devices = *table->model();
    QStringList titles;
    for (int row = 0; row < 3; ++row) titles << devices.index(row, 0).data().toString();
    // Exactly one of the three device titles carries the "this device" mark.
    EXPECT_EQ(titles.filter("(" + text("this-device") + ")").size(), 1)
        << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Phone"));
    // The daemon's nameless device appears under its type, so its title is "tablet".
    EXPECT_TRUE(titles.contains("tablet")) << "a device without a name shows its type";
    EXPECT_EQ(table->rowHeight(0), 50);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(devices.headerData(0, Qt::Horizontal).toString(), text("devices-table-header-title"));
}

TEST_F(SettingsWindowTest, TheDeviceMarkGoesWithTheRegistrationAndComesWithTheNextOne) {
    startDaemon({"--registered"});
    open("preferences-account");
    const QAbstractItemModel& devices = *find<QTableView>("devicesTable")->model();
    const QString mark = " (" + text("this-device") + ")";
    // The ids of the rows that carry the mark.
    const auto marked = [&] {
        QStringList ids;
        for (int row = 0; row < devices.rowCount(); ++row)
            if (devices.index(row, 0).data().toString().endsWith(mark))
                ids << devices.index(row, 0).data(DeviceListModel::DeviceIdRole).toString();
        return ids;
    };
    ASSERT_TRUE(processEventsUntil([&] { return marked().size() == 1; }));
    const QString first = marked().front();

    // Another client of the daemon deletes the registration while the tab is shown.
    ASSERT_TRUE(askAsAnotherClient(ipc_delete_registration));
    EXPECT_TRUE(processEventsUntil([&] { return marked().isEmpty(); }))
        << "still marked: " << marked().join(", ").toStdString();
    EXPECT_EQ(currentTab(), text("preferences-account"));

    // And registers the device again: the new registration is the one marked.
    ASSERT_TRUE(askAsAnotherClient(ipc_new_registration));
    EXPECT_TRUE(processEventsUntil([&] {
        // Since exactly one row is marked, differing from {first} means the mark now sits on the
        // new registration's device and not on the old one.
        return marked().size() == 1 && marked() != QStringList{first};
    })) << "marked: "
        << marked().join(", ").toStdString();
}

TEST_F(SettingsWindowTest, AccountTabHidesTheTypeOfAFreeAccount) {
    startDaemon({"--registered", "--account-type", "free"});
    open("preferences-account");
    auto* table = find<QTableView>("devicesTable");
    ASSERT_TRUE(processEventsUntil([&] { return table->model()->rowCount() == 3; }));
    EXPECT_FALSE(find<QLabel>("accountTypeLabel")->isVisible());
}

TEST_F(SettingsWindowTest, ADoubleClickedDeviceOpensItsOptionsSheetWhichReturnCloses) {
    startDaemon({"--registered"});
    open("preferences-account");
    auto* table = find<QTableView>("devicesTable");
    ASSERT_TRUE(processEventsUntil([&] { return table->model()->rowCount() == 3; }));
    const QModelIndexList phone =
        table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, "Phone");
    ASSERT_EQ(phone.size(), 1);

    // Rows have valid visual rectangles only once the window is exposed, so the click point would
    // be wrong before this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table->window()));
    // Qt's double click needs the press before it to pick the row.
    const QPoint row = table->visualRect(phone[0]).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    auto* sheet = find<DeviceOptionsView>("deviceOptionsView");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->nicknameTextField()->text(), "Phone");
    // The sheet is a window of its own, with the settings window as its parent.
    EXPECT_EQ(sheet->window()->parentWidget(), SettingsManager::settingsWindow());

    // QPointer reads null if the sheet's window is deleted on closing, so the check below accepts
    // both a deleted window and a hidden one.
    const QPointer<QWidget> sheetWindow = sheet->window();
    QTest::keyClick(sheet->nicknameTextField(), Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return !sheetWindow || !sheetWindow->isVisible(); }));
}

class FeedbackTabTest : public SettingsWindowTest {
  protected:
    void fill(const QString& email, const QString& subject, const QString& body) {
        // The texts are set directly rather than typed, since these tests check validation and
        // sending, not typing.
        find<CustomTextView>("emailAddressValue")->setPlainText(email);
        find<CustomTextView>("emailSubjectValue")->setPlainText(subject);
        find<CustomTextView>("emailDescriptionValue")->setPlainText(body);
    }
    // The shown alert, or none when none showed.
    QMessageBox* waitForAlert() {
        QMessageBox* alert = nullptr;
        // The assignment inside the lambda keeps the last alert found. The 30 s limit leaves room
        // for a full round trip to the loopback help desk.
        const bool shown = processEventsUntil(
            [&] { return (alert = find<QMessageBox>("feedbackAlert")) && alert->isVisible(); },
            30s);
        return shown ? alert : nullptr;
    }
    void dismiss(QMessageBox* alert) {
        alert->findChild<QPushButton*>("okButton")->click();
        // The alert must leave the window's children entirely; being merely hidden is not enough.
        EXPECT_TRUE(processEventsUntil([&] { return !find<QMessageBox>("feedbackAlert"); }))
            << "the alert stayed";
    }
};

TEST_F(FeedbackTabTest, AnInvalidFormShowsTheFirstFaultOnly) {
    startDaemon({"--registered"});
    open("preferences-feedback");
    // An invalid address and two empty fields are all faults, but only the address's message may
    // appear.
    fill("not an address", "", "");
    find<QPushButton>("submitButton")->click();
    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), text("feedback-email-validation"));
    EXPECT_EQ(alert->findChild<QPushButton*>("viewHelpCenterButton"), nullptr);
    dismiss(alert);
    // A form that fails validation sends nothing to the help desk.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(find<CustomTextView>("emailAddressValue")->toPlainText(), "not an address");
}

TEST_F(FeedbackTabTest, ASentTicketEmptiesTheFormAndOffersTheHelpCentre) {
    startDaemon({"--registered"});
    open("preferences-feedback");
    fill("user@example.com", "Subject", "What happened");
    auto* share = find<SettingCheckBox>("shareDebugInfoCheckBox");
    EXPECT_TRUE(share->isChecked());
    // The share box starts checked, and this click unchecks it for this submission.
    share->click();  // no logs this time
    auto* submit = find<QPushButton>("submitButton");
    submit->click();
    // The disabled button and the visible loading indicator are checked right after the click, so
    // both changes happen inside the click and last until the answer comes back.
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(find<QProgressBar>("loadingIndicator")->isVisible());

    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), text("feedback-success-title"));
    EXPECT_EQ(alert->informativeText(), text("feedback-submit-success"));
    EXPECT_EQ(alert->icon(), QMessageBox::Information) << "success is no warning";
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_FALSE(find<QProgressBar>("loadingIndicator")->isVisible());
    EXPECT_EQ(find<CustomTextView>("emailAddressValue")->toPlainText(), "");
    EXPECT_EQ(find<CustomTextView>("emailDescriptionValue")->toPlainText(), "");
    // After a sent ticket, the share box shows checked again and its setting reads true.
    EXPECT_TRUE(share->isChecked());
    EXPECT_EQ(share->setting(), true);

    alert->findChild<QPushButton*>("viewHelpCenterButton")->click();
    ASSERT_EQ(urlRecorder.urls.size(), 1);
    // The help centre address is built from the help desk host, which here is the loopback
    // server's authority, with the path /hc.
    EXPECT_EQ(urlRecorder.urls[0], QUrl("https://" + server.authority() + "/hc"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // With debug info unchecked, the submission makes exactly one request, the ticket POST.
    EXPECT_EQ(requests[0].requestLine, "POST /api/v2/requests.json HTTP/1.1");
}

TEST_F(FeedbackTabTest, AFailedTicketKeepsWhatTheUserTyped) {
    startDaemon({"--registered"});
    // Every request, including the ticket, is answered with a 500 from here on.
    server.setScript([](const HttpRequest&) { return HttpResponse{500, "{}"}; });
    open("preferences-feedback");
    fill("user@example.com", "Subject", "Please keep this");
    find<SettingCheckBox>("shareDebugInfoCheckBox")->click();
    find<QPushButton>("submitButton")->click();
    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), text("feedback-submit-error"));
    // The error alert also offers the help centre, while the form keeps its text and the submit
    // button is enabled again.
    EXPECT_NE(alert->findChild<QPushButton*>("viewHelpCenterButton"), nullptr);
    EXPECT_EQ(find<CustomTextView>("emailDescriptionValue")->toPlainText(), "Please keep this");
    EXPECT_TRUE(find<QPushButton>("submitButton")->isEnabled());
}

TEST_F(FeedbackTabTest, AHelpCentreThatCannotBeOpenedIsNamedInAnAlert) {
    startDaemon({"--registered"});
    QWidget* window = open("preferences-feedback");
    ASSERT_TRUE(window);
    QMessageBox* alert = nullptr;
    {
        // The alert is awaited while noProgram is still in scope, so the link fails to open during
        // the wait.
        const NoProgramForLinks noProgram;
        emit find<QLabel>("helpCenterLink")->linkActivated("https://" + server.authority() + "/hc");
        alert = waitForAlert();
    }
    ASSERT_NE(alert, nullptr) << "nothing told the user";
    EXPECT_EQ(alert->text(), text("feedback-help-center-unavailable"));
    // The alert's informative text names the exact address that could not be opened, and nothing
    // reaches the URL recorder.
    EXPECT_EQ(alert->informativeText(), "https://" + server.authority() + "/hc");
    EXPECT_TRUE(urlRecorder.urls.empty());
}

TEST_F(FeedbackTabTest, TheShortFieldsStayOneLineHighWithAnyText) {
    startDaemon({"--registered"});
    QWidget* window = open("preferences-feedback");
    ASSERT_TRUE(window);
    auto* description = find<CustomTextView>("emailDescriptionValue");
    const QSize windowSize = window->size();
    QString words;
    // The ninety words together are far wider than either short field.
    for (int i = 0; i < 90; ++i) words += QStringLiteral("word%1 ").arg(i);
    for (const char* name : {"emailAddressValue", "emailSubjectValue"}) {
        auto* field = find<CustomTextView>(name);
        const int oneLine = field->height();
        field->setFocus();
        QTest::keyClicks(field, words);
        QApplication::processEvents();
        EXPECT_EQ(field->toPlainText(), words) << name;
        EXPECT_EQ(field->height(), oneLine) << name;
        // A horizontal scroll value above zero shows that the field kept the cursor in view by
        // scrolling, rather than by wrapping or growing.
        EXPECT_GT(field->horizontalScrollBar()->value(), 0) << name << " scrolls to the cursor";
    }
    // The window keeps its size, and the description stays fully inside it.
    EXPECT_EQ(window->size(), windowSize);
    const QRect descriptionInWindow(description->mapTo(window, QPoint()), description->size());
    EXPECT_TRUE(window->rect().contains(descriptionInWindow)) << "the description is whole";
}

TEST_F(FeedbackTabTest, ReturnInTheDescriptionStartsANewLine) {
    startDaemon({"--registered"});
    open("preferences-feedback");
    auto* description = find<CustomTextView>("emailDescriptionValue");
    description->setFocus();
    QTest::keyClicks(description, "one");
    // Unlike the device sheet, where Return closes the sheet, Return here adds a line break to the
    // text.
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, "two");
    EXPECT_EQ(description->toPlainText(), "one\ntwo");
}

TEST_F(SettingsWindowTest, TheAboutWindowOpensOnceAndLinksToTheLegalPages) {
    AboutManager::showAboutWindow();
    QWidget* window = AboutManager::aboutWindow();
    ASSERT_NE(window, nullptr);
    // A second show keeps the same window instead of building another.
    AboutManager::showAboutWindow();
    EXPECT_EQ(AboutManager::aboutWindow(), window);
    EXPECT_EQ(window->size(), QSize(320, 564));
    EXPECT_EQ(window->windowTitle(), text("about-title"));

    const auto* version = window->findChild<QLabel*>("versionLabel");
    // The version label's accessible name is the whole version text, which starts with "Version:
    // ".
    EXPECT_EQ(version->accessibleName(), AboutView::versionText());
    EXPECT_TRUE(AboutView::versionText().startsWith("Version: "));
    const QString acknowledgements =
        window->findChild<QTextBrowser*>("acknowledgements")->toPlainText();
    EXPECT_TRUE(acknowledgements.startsWith("Third party licenses:"));
    for (const char* library : {"Qt", "LZ4", "libsystemd", "JSON for Modern C++"})
        EXPECT_TRUE(acknowledgements.contains(library)) << library;

    window->findChild<QPushButton*>("privacyButton")->click();
    window->findChild<QPushButton*>("tosButton")->click();
    // The addresses are recorded in click order, so urls[0] is the privacy policy and urls[1] the
    // terms.
    ASSERT_EQ(urlRecorder.urls.size(), 2);
    EXPECT_EQ(urlRecorder.urls[0].path(), "/application/privacypolicy");
    EXPECT_EQ(urlRecorder.urls[1].path(), "/application/terms");
    EXPECT_EQ(urlRecorder.urls[0].scheme(), "https");

    window->close();
    // The pointer clears only after event processing. A show after that builds a new window.
    ASSERT_TRUE(processEventsUntil([] { return AboutManager::aboutWindow() == nullptr; }));
    AboutManager::showAboutWindow();
    EXPECT_NE(AboutManager::aboutWindow(), nullptr);
}

TEST_F(SettingsWindowTest, AboutsLinksThatNothingCanOpenAreNamedInAnAlert) {
    AboutManager::showAboutWindow();
    QWidget* window = AboutManager::aboutWindow();
    ASSERT_NE(window, nullptr);
    // noProgram stays in scope for the whole test, so both links fail to open.
    const NoProgramForLinks noProgram;
    for (const auto& [button, address] : {std::pair{"privacyButton", AboutView::privacyPolicyURL()},
                                          std::pair{"tosButton", AboutView::termsURL()}}) {
        window->findChild<QPushButton*>(button)->click();
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            return (alert = window->findChild<QMessageBox*>("linkAlert")) && alert->isVisible();
        })) << button
            << ": nothing told the user";
        EXPECT_EQ(alert->text(), text("link-unavailable")) << button;
        // The alert names the address in its fully encoded form, the same form the URL's toString
        // gives with QUrl::FullyEncoded.
        EXPECT_EQ(alert->informativeText(), address.toString(QUrl::FullyEncoded)) << button;
        // Drawn as every other alert: the link's colour and borderless look stay with the
        // link.
        auto* ok = alert->findChild<QPushButton*>("okButton");
        ASSERT_TRUE(ok);
        const QColor link = QApplication::palette().color(QPalette::Link);
        const QImage drawn = ok->grab().toImage();
        int linkPixels = 0;
        // Only pixels that exactly match the palette's link colour are counted, so a button with
        // no pixel of that colour passes.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                linkPixels += drawn.pixelColor(x, y).rgb() == link.rgb();
        EXPECT_EQ(linkPixels, 0) << button << ": the alert's button is drawn in the link's colour";
        // Each alert is dismissed, and has to be gone, before the next button is clicked.
        // Otherwise the next wait could find the old alert.
        ok->click();
        ASSERT_TRUE(
            processEventsUntil([&] { return !window->findChild<QMessageBox*>("linkAlert"); }));
    }
    EXPECT_TRUE(urlRecorder.urls.empty());
}

}  // namespace

#include "SettingsWindowTest.moc"
