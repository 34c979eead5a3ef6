// The application as keyboard and screen-reader users meet it: every window in both looks
// read through Qt's accessibility interface, and driven by key events, under the offscreen
// platform with the development daemon behind the bridge.
#include "About/AboutManager.h"
#include "ApplicationWindows.h"
#include "Common/Controls/ToggleSwitch.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/CustomViewController.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverPresenter.h"
#include "DevelopmentDaemon.h"
#include "Loxo/LoxoIPC.h"
#include "MainView/MainContextualMenu.h"
#include "MainView/MainView.h"
#include "MainView/MainViewController.h"
#include "MainView/MainViewModel.h"
#include "Onboarding/OnboardingManager.h"
#include "Onboarding/Views/GuideView.h"
#include "Onboarding/Views/ToSView.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"
#include "Settings/SettingsManager.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsView.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Takes the addresses the windows ask the desktop to open, so that no browser starts.
class UrlSink : public QObject {
    Q_OBJECT

  public slots:
    void open(const QUrl&) {}
};

namespace {

using namespace std::chrono_literals;

QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

QString describe(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// A name a developer gave a file or a bundle resource, not a text a person reads:
// "comet-with-bg", "privacy_policy", "logo.svg".
bool looksLikeResourceName(const QString& name) {
    static const QRegularExpression resource(
        QStringLiteral(R"(^[a-z0-9]+([-_][a-z0-9]+)+$|\.(svg|png|rtf|txt|json|ini)$)"));
    return resource.match(name).hasMatch();
}

// The text a label shows, as a reader of the screen sees it.
QString shownText(const QLabel& label) {
    if (label.textFormat() == Qt::PlainText) return label.text().simplified();
    if (label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())) {
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText().simplified();
    }
    return label.text().simplified();
}

bool isFocusable(const QWidget* widget, const QWidget* window) {
    return widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

QList<QWidget*> focusableControls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (isFocusable(child, window)) controls << child;
    return controls;
}

QRect globalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// True when `b` comes after `a` as a person reads: on a later line, or further right on the
// same line.
bool readsAfter(const QWidget* a, const QWidget* b) {
    const QRect first = globalRect(a);
    const QRect second = globalRect(b);
    constexpr int slack = 4;
    if (second.top() >= first.bottom() - slack) return true;
    const bool sameLine = second.top() < first.bottom() && first.top() < second.bottom();
    return sameLine && second.left() >= first.right() - slack;
}

// Every accessible object below `root` that is shown.
void walkShown(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit,
               int depth = 0) {
    if (!root || !root->isValid() || root->state().invisible || depth > 30) return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i) walkShown(root->child(i), visit, depth + 1);
}

bool isActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return processEventsUntil([window] { return QApplication::activeWindow() == window; }, 5s);
}

// The checks of one window, as assistive technologies and keyboard users see it.
void checkWindow(QWidget* window) {
    ASSERT_TRUE(window);
    ASSERT_TRUE(isActive(window)) << describe(window).toStdString();

    // Names: present on every control, never a file's, and every text readable as text.
    walkShown(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* object) {
        const QString name = object->text(QAccessible::Name);
        const QString description = object->text(QAccessible::Description);
        EXPECT_FALSE(looksLikeResourceName(name)) << "named \"" << name.toStdString() << '"';
        EXPECT_FALSE(looksLikeResourceName(description))
            << "described as \"" << description.toStdString() << '"';
        auto* widget = qobject_cast<QWidget*>(object->object());
        if (!widget) return;
        if (isFocusable(widget, window)) {
            EXPECT_FALSE(name.isEmpty()) << describe(widget).toStdString() << " has no name";
        }
        if (auto* label = qobject_cast<QLabel*>(widget); label && !shownText(*label).isEmpty()) {
            EXPECT_EQ(name.simplified(), shownText(*label))
                << describe(widget).toStdString() << " is read as something else than it shows";
        }
    });

    const QList<QWidget*> controls = focusableControls(window);
    for (QWidget* control : controls) {
        const std::string what = describe(control).toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible) << what;
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_TRUE(actions && !actions->actionNames().isEmpty()) << what << " offers no action";

        // A button's offered actions are clicks: what hangs on its clicked signal runs. The
        // effects themselves are other tests'; here they are cut off.
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button) continue;
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        for (const QString& name : actions->actionNames()) {
            if (name != QAccessibleActionInterface::pressAction() &&
                name != QAccessibleActionInterface::toggleAction())
                continue;
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            const bool wasChecked = button->isChecked();
            actions->doAction(name);
            EXPECT_TRUE(processEventsUntil([&] { return clicked.count() == 1; }, 2s))
                << what << ": \"" << name.toStdString() << "\" is no click";
            if (button->isCheckable()) {
                EXPECT_NE(button->isChecked(), wasChecked) << what;
                actions->doAction(name);  // back as it was
            }
        }
    }

    // Tab visits every control once per round, in reading order, and each shows its focus.
    if (controls.isEmpty()) return;
    QList<QWidget*> inReadingOrder = controls;
    std::sort(inReadingOrder.begin(), inReadingOrder.end(), [](QWidget* a, QWidget* b) {
        const QRect ra = globalRect(a), rb = globalRect(b);
        return std::pair(ra.top(), ra.left()) < std::pair(rb.top(), rb.left());
    });
    ASSERT_TRUE(isActive(window));
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
    const QImage unfocused = window->grab().toImage();
    const auto region = [window](const QImage& image, const QWidget* control) {
        return image.copy(QRect(control->mapTo(window, QPoint(0, 0)), control->size()));
    };
    // From the last control, the first Tab wraps round to the first.
    QWidget* last = inReadingOrder.last();
    last->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> visited;
    for (int presses = 0; presses < 60; ++presses) {
        QWidget* from = QApplication::focusWidget();
        ASSERT_TRUE(from) << "Tab left no focus after "
                          << (visited.isEmpty() ? "the start"
                                                : describe(visited.last()).toStdString());
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || (!visited.isEmpty() && now == visited.last())) continue;  // links in a text
        visited << now;
        EXPECT_NE(region(window->grab().toImage(), now), region(unfocused, now))
            << describe(now).toStdString() << " shows no focus";
        if (now == last) break;
    }
    QStringList order;
    for (QWidget* widget : visited) order << describe(widget);
    EXPECT_EQ(QSet<QWidget*>(visited.begin(), visited.end()),
              QSet<QWidget*>(controls.begin(), controls.end()))
        << "Tab went " << order.join(" > ").toStdString();
    for (qsizetype i = 1; i < visited.size(); ++i)
        EXPECT_TRUE(readsAfter(visited[i - 1], visited[i]))
            << describe(visited[i]).toStdString() << " follows "
            << describe(visited[i - 1]).toStdString() << " out of reading order";
}

class AccessibilityTest : public testing::Test, protected MainPopoverParts {
  protected:
    void SetUp() override { QDesktopServices::setUrlHandler("https", &urls, "open"); }

    void TearDown() override {
        EXPECT_TRUE(closeSettingsAndAbout()) << "a window stayed open";
        QDesktopServices::unsetUrlHandler("https");
        qputenv(SystemAppearance::kOverrideVariable, "light");
        AppearanceManager::shared().themeChanged();
    }

    void startDaemon() {
        ASSERT_TRUE(daemon.start({"--registered", "--account-type", "unlimited"}));
        manager->setDelegate(delegate);
        ASSERT_TRUE(manager->setup());
        ASSERT_TRUE(processEventsUntil(
            [&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    }

    // The popover with the main view, shown and active as after a click on the status item.
    Popover& showPopover(Popover::Behavior behavior = Popover::Behavior::transient) {
        if (!presenter->viewController()) presenter->setContentViewController(controller);
        presenter->popover().setBehavior(behavior);
        presenter->popover().showRelativeTo(QRect(300, 10, 10, 10));
        return presenter->popover();
    }

    // A page of the onboarding in a popover of its own.
    QWidget* showPage(std::unique_ptr<QWidget> page) {
        page->resize(300, 460);
        pagePresenter->setContentViewController(
            std::make_shared<CustomViewController>(std::move(page)));
        // A new page replaces the shown one, as the onboarding's pages do.
        if (!pagePresenter->popover().isShown())
            pagePresenter->popover().showRelativeTo(QRect(300, 10, 10, 10));
        return &pagePresenter->popover();
    }

    QWidget* openSettings(SettingsTab tab) {
        if (QWidget* open = SettingsManager::settingsWindow()) {
            open->close();
            EXPECT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
        }
        SettingsManager::openSettings(tab, bridge);
        return SettingsManager::settingsWindow();
    }

    static QWidget* openAbout() {
        AboutManager::showAboutWindow();
        return AboutManager::aboutWindow();
    }

    QTableView* deviceTable() {
        QWidget* window = openSettings(SettingsTab::account);
        auto* table = window->findChild<QTableView*>("devicesTable");
        EXPECT_TRUE(table && processEventsUntil([&] { return table->model()->rowCount() == 3; }));
        return table;
    }

    static DeviceOptionsView* shownSheet() {
        QWidget* window = SettingsManager::settingsWindow();
        auto* sheet = window ? window->findChild<DeviceOptionsView*>("deviceOptionsView") : nullptr;
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    UrlSink urls;
    DevelopmentDaemon daemon;
    std::shared_ptr<PopoverPresenter> pagePresenter =
        PopoverPresenter::create(std::make_shared<Popover>());
};

// One run per look.
class EveryWindowTest : public AccessibilityTest,
                        public testing::WithParamInterface<const char*> {};

TEST_P(EveryWindowTest, NamesEveryControlReadsEveryTextAndTabsInReadingOrder) {
    qputenv(SystemAppearance::kOverrideVariable, GetParam());
    AppearanceManager::shared().themeChanged();
    startDaemon();

    const auto connectIn = [&](OperationMode mode) {
        std::atomic<bool> set = false;
        bridge->setOperationMode(mode, [&](bool ok) { set = ok; });
        ASSERT_TRUE(processEventsUntil([&] { return set.load(); }));
        manager->enableConnection();
        ASSERT_TRUE(processEventsUntil([&] {
            return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED && bridge->appSettings() &&
                   bridge->appSettings()->operation_mode == mode;
        }));
        controller->update();
    };
    // In the order the daemon's state moves in; each row brings its window up.
    const struct Scene {
        const char* name;
        std::function<QWidget*()> open;
    } scenes[] = {
        {"popover, disconnected", [&] { return &showPopover(); }},
        {"popover, connected through the tunnel",
         [&] {
             connectIn(OPERATION_MODE_LOXO);
             return &showPopover();
         }},
        {"popover, connected",
         [&] {
             connectIn(OPERATION_MODE_DNS_OVER_HTTPS);
             return &showPopover();
         }},
        {"guide page", [&] { return showPage(std::make_unique<GuideView>()); }},
        {"privacy page", [&] { return showPage(std::make_unique<ToSView>()); }},
        {"General tab", [&] { return openSettings(SettingsTab::general); }},
        // Once its devices are listed: the table shows its focus on its current row.
        {"Account tab", [&] { return deviceTable()->window(); }},
        {"Feedback tab", [&] { return openSettings(SettingsTab::feedback); }},
        {"device options sheet",
         [&]() -> QWidget* {
             QTableView* table = deviceTable();
             emit table->activated(table->model()->index(0, 0));
             EXPECT_TRUE(processEventsUntil([] { return shownSheet() != nullptr; }));
             return shownSheet() ? shownSheet()->window() : nullptr;
         }},
        {"About", openAbout},
        {"popover, daemon gone",
         [&] {
             daemon.stop();
             EXPECT_TRUE(processEventsUntil(
                 [&] { return bridge->daemonStatus() == DAEMON_STATUS_IPC_ERROR; }));
             return &showPopover();
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        QWidget* window = scene.open();
        checkWindow(window);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLooks, EveryWindowTest, testing::Values("light", "dark"));

TEST_F(AccessibilityTest, EscapeAndCtrlWCloseTheWindowsTheyAreTypedIn) {
    startDaemon();
    const struct Case {
        const char* name;
        std::function<QWidget*()> open;
        QKeyCombination key;
    } cases[] = {
        {"popover, Escape", [&] { return &showPopover(); }, Qt::Key_Escape},
        {"settings, Escape", [&] { return openSettings(SettingsTab::general); }, Qt::Key_Escape},
        {"About, Escape", openAbout, Qt::Key_Escape},
        {"settings, Ctrl+W", [&] { return openSettings(SettingsTab::feedback); },
         Qt::ControlModifier | Qt::Key_W},
        {"About, Ctrl+W", openAbout, Qt::ControlModifier | Qt::Key_W},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window && isActive(window));
        QWidget* typedIn =
            QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(typedIn, c.key.key(), c.key.keyboardModifiers());
        // Closed; a window that goes when closed is gone before the next opening.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return !window ||
                       (!window->isVisible() && !window->testAttribute(Qt::WA_DeleteOnClose));
            },
            5s));
    }
}

TEST_F(AccessibilityTest, ThePopoverOpensWithTheFocusOnTheMainSwitch) {
    startDaemon();
    Popover& popover = showPopover();
    ASSERT_TRUE(isActive(&popover));
    auto* mainSwitch = popover.findChild<ToggleSwitch*>("mainSwitch");
    ASSERT_TRUE(mainSwitch);
    EXPECT_EQ(QApplication::focusWidget(), mainSwitch);
    // Space switches protection at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));

    // Wherever the focus was left, the next opening starts at the switch again: the focus
    // the popover gives on its activation. (The offscreen platform does not activate a
    // window shown again.)
    popover.findChild<QWidget*>("bugButton")->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "bugButton");
    popover.performClose();
    showPopover();
    EXPECT_EQ(popover.focusWidget(), mainSwitch);
}

TEST_F(AccessibilityTest, ReturnPressesTheFocusedButtonOrThePagesOwnAndPagesFocusTheirButton) {
    StatusItem item;  // the onboarding opens below it
    auto onboarding = OnboardingManager::create();
    int finished = 0;
    onboarding->presentOnboarding([&](LogResult) { ++finished; });
    const auto page = [] { return QApplication::focusWidget(); };
    const auto focusIs = [&](const char* name) {
        return processEventsUntil([&] { return page() && page()->objectName() == name; }, 5s);
    };
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "onboardingPopover") window = top;
    ASSERT_TRUE(window);
    ASSERT_TRUE(isActive(window));

    ASSERT_TRUE(focusIs("continueButton")) << "the guide opens on Continue";
    QTest::keyClick(page(), Qt::Key_Return);
    ASSERT_TRUE(focusIs("acceptButton")) << "Return pressed Continue; the privacy page's "
                                            "Accept has the focus";
    window->findChild<QWidget*>("backButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page(), Qt::Key_Return);
    ASSERT_TRUE(focusIs("continueButton")) << "Return pressed Back; Continue has the focus";
    QTest::keyClick(page(), Qt::Key_Space);
    ASSERT_TRUE(focusIs("acceptButton"));

    // Elsewhere on the page, Return (or Enter) presses the page's own button: Accept.
    window->findChild<QWidget*>("privacyText")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page(), Qt::Key_Enter);
    EXPECT_TRUE(processEventsUntil([&] { return finished == 1; }, 5s));
}

TEST_F(AccessibilityTest, ReturnEnterAndTheRowsActionOpenTheDeviceOptions) {
    startDaemon();
    const struct Case {
        const char* name;
        std::function<void(QTableView&, const QModelIndex&)> open;
    } cases[] = {
        {"Return",
         [](QTableView& table, const QModelIndex&) { QTest::keyClick(&table, Qt::Key_Return); }},
        {"Enter",
         [](QTableView& table, const QModelIndex&) { QTest::keyClick(&table, Qt::Key_Enter); }},
        {"the row's accessible action",
         [](QTableView& table, const QModelIndex& index) {
             QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
             ASSERT_TRUE(list);
             QAccessibleInterface* row = nullptr;
             for (int i = 0; i < list->childCount(); ++i)
                 if (QAccessibleInterface* child = list->child(i);
                     child && child->text(QAccessible::Name)
                                  .startsWith(index.data(Qt::DisplayRole).toString()))
                     row = child;
             ASSERT_TRUE(row && row->actionInterface()) << "no row named by its device";
             const QStringList names = row->actionInterface()->actionNames();
             ASSERT_FALSE(names.isEmpty());
             row->actionInterface()->doAction(names.first());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTableView* table = deviceTable();
        ASSERT_TRUE(table && isActive(table->window()));
        const QModelIndex phone =
            table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, "Phone").value(0);
        ASSERT_TRUE(phone.isValid());
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(phone);
        c.open(*table, phone);
        if (!processEventsUntil([] { return shownSheet() != nullptr; }, 5s)) {
            ADD_FAILURE() << "no options sheet";
            continue;
        }
        EXPECT_EQ(shownSheet()->nicknameTextField()->text(), "Phone");
        QWidget* sheetWindow = shownSheet()->window();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sheetWindow)->text(QAccessible::Name),
                  sheetWindow->windowTitle());
        EXPECT_FALSE(sheetWindow->windowTitle().isEmpty()) << "the sheet has a title";
        sheetWindow->close();
    }
}

TEST_F(AccessibilityTest, TheGearMenusItemsAreReadAndPressedThroughTheSettingsButton) {
    startDaemon();
    // Under the offscreen platform the menu takes the activation: a transient popover would
    // close under it.
    Popover& popover = showPopover(Popover::Behavior::applicationDefined);
    auto* settings = popover.findChild<QAbstractButton*>("settingsButton");
    QStringList names;
    std::vector<bool> checked;
    bool pressed = false;
    bool closedByPress = false;
    const WhenAMenuOpens<> inMenu([&](QMenu& menu) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(settings);
        QAccessibleInterface* shown = button->childCount() == 1 ? button->child(0) : nullptr;
        ASSERT_TRUE(shown && shown->object() == &menu) << "the menu is the button's child";
        EXPECT_EQ(shown->parent(), button) << "the menu's parent is the button";
        for (int i = 0; i < shown->childCount(); ++i) {
            QAccessibleInterface* item = shown->child(i);
            if (item->role() != QAccessible::MenuItem) continue;
            names << item->text(QAccessible::Name);
            checked.push_back(item->state().checked);
        }
        // Pressing "Tessaly" does what a click does: the menu closes and the mode is asked for.
        QAccessibleInterface* tessaly = shown->child(0);
        ASSERT_TRUE(tessaly->actionInterface());
        tessaly->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        pressed = true;
        closedByPress = !menu.isVisible();
    });
    QAccessible::queryAccessibleInterface(settings)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The action answers at once: a screen reader waiting for it must not wait for the menu.
    EXPECT_FALSE(pressed) << "the action answered only once the menu had closed";
    ASSERT_TRUE(processEventsUntil([&] { return pressed; })) << "the menu opened and was used";
    EXPECT_EQ(names,
              QStringList({text("tessaly"), text("tessaly-with-loxo"), text("preferences-button"),
                           text("send-feedback"), text("about-title"), text("main-menu-quit")}));
    EXPECT_EQ(checked, std::vector<bool>({false, true, false, false, false, false}));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(closedByPress) << "the menu closed";
    EXPECT_TRUE(processEventsUntil([&] {
        return bridge->appSettings() &&
               bridge->appSettings()->operation_mode == OPERATION_MODE_DNS_OVER_HTTPS;
    }));

    // The logo says which mode is on, in the menu's words.
    controller->update();
    EXPECT_TRUE(processEventsUntil([&] {
        return popover.findChild<QLabel*>("logoImageView")->accessibleName() == text("tessaly");
    }));
}

TEST_F(AccessibilityTest, GeneralTabValuesAreReadAsTheyAreAndLabelledByTheirRowTitles) {
    startDaemon();
    QWidget* window = openSettings(SettingsTab::general);
    ASSERT_TRUE(window && isActive(window));
    const auto names = {"connectionValueLabel", "protocolValueLabel", "idValueLabel"};
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(names.begin(), names.end(), [&](const char* name) {
            return !window->findChild<QLabel*>(name)->text().isEmpty();
        });
    })) << "the values were shown";
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto* value = window->findChild<QLabel*>(name);
        ASSERT_TRUE(value);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(value);
        EXPECT_EQ(accessible->text(QAccessible::Name), value->text());
        const auto labels = accessible->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << "no row title labels the value";
        EXPECT_EQ(labels.first().first->object(),
                  value->parentWidget()->findChild<QLabel*>("titleLabel"));
    }
}

TEST_F(AccessibilityTest, TheCentreButtonThatDoesNothingIsNotOffered) {
    startDaemon();
    Popover& popover = showPopover();
    QWidget* centre = popover.findChild<QWidget*>("centerButton");
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->focusPolicy(), Qt::NoFocus);
    bool offered = false;
    walkShown(QAccessible::queryAccessibleInterface(&popover), [&](QAccessibleInterface* object) {
        if (object->object() == centre) offered = true;
    });
    EXPECT_FALSE(offered);
}

}  // namespace

#include "AccessibilityTest.moc"
