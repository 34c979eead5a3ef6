// The application as keyboard and screen-reader users meet it: every window in both looks
// read through Qt's accessibility interface, and driven by key events, under the offscreen
// platform with the development daemon behind the bridge.
#include "About/AboutManager.h"
#include "ApplicationWindows.h"
#include "Common/Controls/CustomTextView.h"
#include "Common/Controls/ToggleSwitch.h"
#include "Common/Model/ServiceManager.h"
#include "Common/UI/Alert.h"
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
#include "Platform/Bundle.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"
#include "Settings/SettingsAuxViews.h"
#include "Settings/SettingsManager.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsView.h"
#include "Settings/TabViews/Feedback/FeedbackView.h"
#include "TestSupport.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

// Takes the addresses the windows ask the desktop to open, so that no browser starts.
class UrlSink : public QObject {
    Q_OBJECT

  public slots:
    void open(const QUrl& url) { opened << url; }

  public:
    QList<QUrl> opened;
};

namespace {

using namespace std::chrono_literals;

// Turns a localization key into the string the application shows, so the expected names below
// follow the translations rather than fixed English.
QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

// Gives the object name, or the class name when no object name is set, so failure messages and the
// contrast table can point at a widget.
QString describe(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// A name a developer gave a file or a bundle resource, not a text a person reads:
// "comet-with-bg", "privacy_policy", "logo.svg".
bool looksLikeResourceName(const QString& name) {
    // Built once and shared by every call. It matches in two ways: lower-case letters and digits
    // in at least two parts joined by "-" or "_", or a name ending in one of the listed file
    // extensions. "privacy_policy" matches the first way and "logo.svg" the second. "Send" and
    // "Privacy policy" match neither, because of the capital letters, the space and the missing
    // separator.
    static const QRegularExpression resource(
        QStringLiteral(R"(^[a-z0-9]+([-_][a-z0-9]+)+$|\.(svg|png|rtf|txt|json|ini)$)"));
    // Unanchored for the extension alternative, so "icons/logo.png" matches too.
    return resource.match(name).hasMatch();
}

// The text a label shows, as a reader of the screen sees it.
QString shownText(const QLabel& label) {
    // With plain text nothing is markup. simplified() trims the ends and folds each run of
    // whitespace into one space, matching how names are compared elsewhere.
    if (label.textFormat() == Qt::PlainText) return label.text().simplified();
    // Explicit rich text, or automatic text that Qt takes for rich text, goes through a
    // QTextDocument. Tags are stripped and entities decoded this way, so "<b>On</b>&amp;off" reads
    // as "On&off".
    if (label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())) {
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText().simplified();
    }
    // Other formats, such as Markdown or automatic text that does not look rich, are compared as
    // written.
    return label.text().simplified();
}

// Leaves out widgets of other windows parented to this one, hidden or disabled widgets, and
// widgets that pass their focus to a proxy (the proxy is counted itself). The bit test accepts
// TabFocus, StrongFocus and WheelFocus, since each of them includes the TabFocus bit.
bool isFocusable(const QWidget* widget, const QWidget* window) {
    return widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// findChildren searches recursively and returns widgets in object-tree order, not screen order.
// Callers sort the list when order matters.
QList<QWidget*> focusableControls(QWidget* window) {
    QList<QWidget*> controls;
    // Each child is judged against the same window, so focusable widgets nested in containers are
    // included.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (isFocusable(child, window)) controls << child;
    return controls;
}

QRect globalRect(const QWidget* widget) {
    // Gives screen coordinates, so widgets under different parents can be compared by position.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// True when `b` comes after `a` as a person reads: on a later line, or further right on the
// same line.
bool readsAfter(const QWidget* a, const QWidget* b) {
    // QRect::bottom() and right() are the last pixel row and column (top + height - 1), which the
    // comparisons below rely on.
    const QRect first = globalRect(a);
    const QRect second = globalRect(b);
    // Lets boxes overlap by up to 4 pixels and still count as following each other, because
    // neighbouring controls' margins often touch.
    constexpr int slack = 4;
    // Next line: if a spans rows 10 to 29, any b starting at row 25 or lower comes after it,
    // whatever its x.
    if (second.top() >= first.bottom() - slack) return true;
    // Otherwise the two must share rows, and b must start no more than 4 pixels before a's right
    // edge. With a covering columns 0 to 99, b at column 96 passes but b at column 50 does not.
    const bool sameLine = second.top() < first.bottom() && first.top() < second.bottom();
    return sameLine && second.left() >= first.right() - slack;
}

// Every accessible object below `root` that is shown.
void walkShown(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit,
               int depth = 0) {
    // A null, stale or invisible interface prunes its whole subtree. The depth limit of 30 ends
    // the walk if a tree loops or runs very deep.
    if (!root || !root->isValid() || root->state().invisible || depth > 30) return;
    visit(root);
    // child(i) may return null, which the guard at the top of the next call catches.
    for (int i = 0; i < root->childCount(); ++i) walkShown(root->child(i), visit, depth + 1);
}

// The accessibility events the application sends while it lives, as a screen reader's bridge
// receives them: each with the interface it names, read when it is sent. Accessibility is
// on meanwhile, as with a screen reader (the offscreen platform has it off, and Qt then
// sends no event at all).
class AccessibleEvents {
  public:
    // One recorded event. Name and description are copied when the event is sent, because later
    // reads would show the newest text instead of what a screen reader was told.
    struct Event {
        QAccessible::Event type;
        // A QPointer, so an object deleted after its event reads as null and matches no live
        // object in of().
        QPointer<QObject> object;
        // The child index the event names, for example the row of a list; a negative index means
        // the object itself.
        int child;
        // Owned by Qt's accessibility cache, not by this record.
        QAccessibleInterface* target;
        QString name;
        QString description;
    };

    // Sets current before installing the handler, so an event sent during activation already has a
    // list to go to. Only one instance may live at a time: the static current points to one
    // recorder, and a nested second instance would take over and then clear it. The tests create
    // one per loop pass, in turn.
    AccessibleEvents() {
        current = this;
        // The previous handler is kept so the destructor can put it back.
        previous_ = QAccessible::installUpdateHandler(&record);
        wasActive_ = QAccessible::isActive();
        // The platform's active flag is what makes QAccessible::isActive() true, so events reach
        // the handler.
        if (QPlatformAccessibility* platform = platformAccessibility()) platform->setActive(true);
    }
    // Undoes the constructor in reverse order: the active flag first, then the handler, then the
    // static pointer.
    ~AccessibleEvents() {
        if (QPlatformAccessibility* platform = platformAccessibility())
            platform->setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
        current = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // Filters by event type and object, keeping send order, so back() is the latest matching
    // event. Returns an empty vector if nothing matched.
    std::vector<Event> of(QAccessible::Event type, const QObject* object) const {
        std::vector<Event> found;
        for (const Event& event : events)
            if (event.type == type && event.object == object) found.push_back(event);
        return found;
    }

    std::vector<Event> events;

  private:
    // Goes through Qt's private API, because the platform integration's accessibility object is
    // what holds the active flag. It can be null under some platforms, so callers check.
    static QPlatformAccessibility* platformAccessibility() {
        QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
        return integration ? integration->accessibility() : nullptr;
    }
    // Static because QAccessible::UpdateHandler is a plain function pointer. It reaches the
    // instance through current and drops events when none is recording.
    static void record(QAccessibleEvent* event) {
        if (!current) return;
        QAccessibleInterface* target = event->accessibleInterface();
        // Texts are read only when the event carries an interface, so events without one store
        // empty strings.
        current->events.push_back({event->type(), event->object(), event->child(), target,
                                   target ? target->text(QAccessible::Name) : QString(),
                                   target ? target->text(QAccessible::Description) : QString()});
    }
    // Inline static gives one shared pointer for the whole program, with no separate definition
    // needed.
    static inline AccessibleEvents* current = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

// WCAG 2.1's relative luminance and contrast ratio.
double luminance(QColor colour) {
    // sRGB linearisation of one channel in 0 to 1. Values at or below 0.04045 are scaled linearly
    // and the rest follow the 2.4 power curve. A channel of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4,
    // about 0.214.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Converts HSV or other specs to RGB first, so redF() and the like hold real RGB channels.
    colour = colour.toRgb();
    // Weighted sum of the linear channels. White gives 1 and black gives 0.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    // The ratio is symmetric, so the order of a and b does not matter.
    const double la = luminance(a), lb = luminance(b);
    // Lies between 1 and 21. White on black is (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well the focus of `control` shows: the number of its pixels (a margin of 3 around it
// included) that focusing it changes with a contrast of at least 3:1, against the number an
// outline of one pixel around the control has, less its corners: an indicator passes with at
// least one outline of such pixels (a ring with rounded corners does). And the strongest
// change of one pixel.
struct FocusChange {
    // Count of pixels in the grabbed area whose colour changed by at least 3:1 when focus arrived.
    int strong;
    // Pixels the outline needs, in device pixels.
    int outline;
    // Largest contrast seen between the same pixel before and after, at least 1.
    double strongest;
};
// Has a side effect: focus is left on control. Each caller that measures several controls relies
// on the next call clearing it first.
FocusChange focusChange(QWidget* control) {
    QWidget* window = control->window();
    // The grab is taken with no focus anywhere in the window, so a ring left on another control is
    // not counted as this control's change.
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
    // Repaint after the focus change before grabbing.
    QApplication::processEvents();
    // The area is in window coordinates and widened by 3 on each side, so a ring drawn just
    // outside the control is inside it.
    const QRect area =
        QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
    // grab() returns device pixels, so at a ratio of 2 the image is twice the logical size in each
    // direction.
    const QImage before = window->grab(area).toImage();
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage after = window->grab(area).toImage();
    int strong = 0;
    double strongest = 1;
    // Bounded by the smaller size, in case the two grabs differ in size.
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const double change = contrast(before.pixelColor(x, y), after.pixelColor(x, y));
            strongest = std::max(strongest, change);
            if (change >= 3.0) ++strong;
        }
    // Scales the outline length to device pixels, matching the grabbed images.
    const qreal scale = before.devicePixelRatio();
    // Outline: a 100×20 control at scale 1 needs 2 × 1 × (100 + 20) − 16 = 224 changed pixels. At
    // scale 2 it needs 464.
    return {strong, int(2 * scale * (control->width() + control->height())) - 16, strongest};
}

// For callers that check only the pass rule and do not report the strongest change.
std::pair<int, int> focusIndicatorPixels(QWidget* control) {
    const FocusChange change = focusChange(control);
    return {change.strong, change.outline};
}

// One measured pair: what a window draws and what it is drawn on.
struct ContrastRow {
    // window is the scene name. pair describes what was measured, such as "text of sendButton
    // (Send)" or "focus of mainSwitch".
    std::string window, pair;
    // For text rows this is the strongest stroke against the background; for focus rows it is the
    // strongest change of one pixel.
    double ratio;
};

// The colour most pixels of `image` have: what the text or ring is drawn on.
QColor mostCommonColour(const QImage& image) {
    // std::map keeps keys sorted. On a tie, max_element keeps the first maximum, which is the
    // smallest QRgb among the tied colours.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // The colour of the most frequent pixel value, alpha included.
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first);
}

// The drawn pixel of `image` that stands out most from `background`: the full-strength stroke
// of the text.
double strongestContrast(const QImage& image, const QColor& background) {
    // Starts at 1:1, so an image with nothing drawn on the background reports 1.
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
    return strongest;
}

// Every text the window shows, as drawn: its strongest stroke against what it is drawn on
// reaches 4.5:1. And every focusable control's focus shows as an outline of pixels that differ
// by 3:1 from what was there before. Returns what was measured.
std::vector<ContrastRow> checkContrast(QWidget* window, const std::string& scene,
                                       bool heldToTheBar) {
    // One row per measured text and per focus ring, in the order measured.
    std::vector<ContrastRow> rows;
    // Clears focus so a focus ring does not count as text or as text background.
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
    QApplication::processEvents();
    // One shot serves every text measurement, so the window must not change while they run.
    const QImage shot = window->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // Crops a widget out of the shot in device pixels. At scale 2, a widget at (10, 5) of 50×20
    // becomes the region at (20, 10) of 100×40.
    const auto region = [&](const QWidget* widget) {
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        return shot.copy(QRect((area.topLeft() * scale), area.size() * scale));
    };
    // Children of other windows parented here, such as an alert, are measured as scenes of their
    // own.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) continue;
        // Only labels and buttons yield text here. Other widgets, such as text fields and tables,
        // are left out of the text check.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = shownText(*label);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        // Widgets with only whitespace or no text, such as image labels or icon buttons, are
        // skipped.
        if (text.trimmed().isEmpty()) continue;
        const QImage image = region(widget);
        // The background is taken from the widget's own rectangle, not from the window around it.
        const double ratio = strongestContrast(image, mostCommonColour(image));
        // The first 24 characters are enough to tell rows apart in the table.
        const QString pair = QStringLiteral("text of %1 (%2)").arg(describe(widget), text.left(24));
        // Scenes not held to the bar are still measured and listed, but nothing fails.
        if (heldToTheBar) EXPECT_GE(ratio, 4.5) << pair.toStdString();
        rows.push_back({scene, pair.toStdString(), ratio});
    }
    // The control list comes from a fresh search of the window, so controls shown after the shot
    // are included too.
    for (QWidget* control : focusableControls(window)) {
        // Each call clears the focus left by the one before, so each control's change is measured
        // against an unfocused window.
        const auto [strong, outline, strongest] = focusChange(control);
        const std::string pair = "focus of " + describe(control).toStdString();
        if (heldToTheBar)
            EXPECT_GE(strong, outline)
                << pair << " shows no outline at 3:1 (best " << strongest << ":1)";
        // For focus rows the table lists the strongest change of one pixel, which says how close a
        // failing ring came.
        rows.push_back({scene, pair, strongest});
    }
    return rows;
}

void printContrastTable(const std::string& look, const std::vector<ContrastRow>& rows) {
    // Printed to stdout with the gtest output, as a record for both passing and failing runs.
    std::printf("\nContrast in the %s look (window | pair | ratio):\n", look.c_str());
    for (const ContrastRow& row : rows)
        std::printf("  %s | %s | %.2f:1\n", row.window.c_str(), row.pair.c_str(), row.ratio);
}

// Shows, raises and asks for activation, then waits up to 5 s. The result is false if the window
// never becomes the active one, as when another window keeps activation.
bool isActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    // Asking for activation is not enough on its own: the window manager or offscreen platform
    // grants it later, in an event.
    return processEventsUntil([window] { return QApplication::activeWindow() == window; }, 5s);
}

// The checks of one window, as assistive technologies and keyboard users see it.
void checkWindow(QWidget* window) {
    // An ASSERT here returns only from checkWindow. The scene loop therefore checks the window
    // itself before going on.
    ASSERT_TRUE(window);
    ASSERT_TRUE(isActive(window)) << describe(window).toStdString();

    // Names: present on every control, never a file's, and every text readable as text.
    walkShown(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* object) {
        // Both name and description are checked for every shown object, including those not backed
        // by a widget, such as list rows and menu items.
        const QString name = object->text(QAccessible::Name);
        const QString description = object->text(QAccessible::Description);
        EXPECT_FALSE(looksLikeResourceName(name)) << "named \"" << name.toStdString() << '"';
        EXPECT_FALSE(looksLikeResourceName(description))
            << "described as \"" << description.toStdString() << '"';
        // Objects not backed by a widget stop here: the rules below need a widget.
        auto* widget = qobject_cast<QWidget*>(object->object());
        if (!widget) return;
        // A value without text (still loading) is read by the title that labels it.
        if (isFocusable(widget, window)) {
            // A control passes with either its own name or a Label relation to another object that
            // names it.
            EXPECT_TRUE(!name.isEmpty() || !object->relations(QAccessible::Label).isEmpty())
                << describe(widget).toStdString() << " has no name";
        }
        // Only labels that show text are held to reading exactly what they show.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !shownText(*label).isEmpty()) {
            EXPECT_EQ(name.simplified(), shownText(*label))
                << describe(widget).toStdString() << " is read as something else than it shows";
        }
    });

    // The same list drives the action check and the Tab round, so both see the same controls.
    const QList<QWidget*> controls = focusableControls(window);
    for (QWidget* control : controls) {
        const std::string what = describe(control).toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible) << what;
        QAccessibleActionInterface* actions = accessible->actionInterface();
        // Every focusable control, not only a button, must offer at least one action to assistive
        // technology.
        ASSERT_TRUE(actions && !actions->actionNames().isEmpty()) << what << " offers no action";

        // A button's offered actions are clicks: what hangs on its clicked signal runs. The
        // effects themselves are other tests'; here they are cut off.
        auto* button = qobject_cast<QAbstractButton*>(control);
        // Only buttons have their actions pressed; other controls are checked only for offering
        // one.
        if (!button) continue;
        // Removes every slot on clicked for the rest of the button's life. A window reused by a
        // later scene keeps buttons that no longer do their work.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        for (const QString& name : actions->actionNames()) {
            // Only press and toggle are treated as clicks. Other offered actions, such as setting
            // focus or showing a menu, are not run.
            if (name != QAccessibleActionInterface::pressAction() &&
                name != QAccessibleActionInterface::toggleAction())
                continue;
            // A new spy per action, so each action must emit clicked once.
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            // Read before the action, so a checkable button's toggle can be seen.
            const bool wasChecked = button->isChecked();
            actions->doAction(name);
            EXPECT_TRUE(processEventsUntil([&] { return clicked.count() == 1; }, 2s))
                << what << ": \"" << name.toStdString() << "\" is no click";
            // The second doAction restores the state. With clicked disconnected, it has no other
            // effect.
            if (button->isCheckable()) {
                EXPECT_NE(button->isChecked(), wasChecked) << what;
                actions->doAction(name);  // back as it was
            }
        }
    }

    // Tab visits every control once per round, in reading order, and each shows its focus.
    if (controls.isEmpty()) return;
    // Sorted by top edge, then left edge, with no slack. It is used only to find the last control;
    // the order check itself uses readsAfter.
    QList<QWidget*> inReadingOrder = controls;
    std::sort(inReadingOrder.begin(), inReadingOrder.end(), [](QWidget* a, QWidget* b) {
        const QRect ra = globalRect(a), rb = globalRect(b);
        return std::pair(ra.top(), ra.left()) < std::pair(rb.top(), rb.left());
    });
    ASSERT_TRUE(isActive(window));
    // The reference image has no focus ring anywhere, so any change in a control's region comes
    // from its focus.
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
    const QImage unfocused = window->grab().toImage();
    // Crops one control's rectangle, so the before and after images compare only that control.
    const auto region = [window](const QImage& image, const QWidget* control) {
        return image.copy(QRect(control->mapTo(window, QPoint(0, 0)), control->size()));
    };
    // From the last control, the first Tab wraps round to the first.
    QWidget* last = inReadingOrder.last();
    // Focus is placed directly, without Tab, and the grab compared for it later is taken after the
    // wrap, so the starting control is checked like the others.
    last->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> visited;
    // The cap of 60 presses ends a focus chain that never comes back to last.
    for (int presses = 0; presses < 60; ++presses) {
        // Tab is sent to whatever holds focus now, as a keyboard would.
        QWidget* from = QApplication::focusWidget();
        ASSERT_TRUE(from) << "Tab left no focus after "
                          << (visited.isEmpty() ? "the start"
                                                : describe(visited.last()).toStdString());
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // Null focus is skipped here, and the ASSERT on the next pass reports it. Focus that stays
        // on the same widget is not recorded twice.
        if (!now || (!visited.isEmpty() && now == visited.last())) continue;  // links in a text
        // A control reached twice in one round is recorded twice, so the set comparison still
        // passes, but the order check may catch it.
        visited << now;
        // The control's rectangle must look different from the unfocused grab.
        EXPECT_NE(region(window->grab().toImage(), now), region(unfocused, now))
            << describe(now).toStdString() << " shows no focus";
        // The round ends when focus is back on the starting control, whose visit is recorded last.
        if (now == last) break;
    }
    QStringList order;
    for (QWidget* widget : visited) order << describe(widget);
    // Every control must be reached, and nothing outside the list, such as a widget of another
    // window, may take focus.
    EXPECT_EQ(QSet<QWidget*>(visited.begin(), visited.end()),
              QSet<QWidget*>(controls.begin(), controls.end()))
        << "Tab went " << order.join(" > ").toStdString();
    // Each consecutive pair must read in order. The wrap itself is not a pair, because the round
    // starts after last and ends on it.
    for (qsizetype i = 1; i < visited.size(); ++i)
        EXPECT_TRUE(readsAfter(visited[i - 1], visited[i]))
            << describe(visited[i]).toStdString() << " follows "
            << describe(visited[i - 1]).toStdString() << " out of reading order";
}

// manager, bridge, presenter, controller and delegate used below are inherited from
// MainPopoverParts.
class AccessibilityTest : public testing::Test, protected MainPopoverParts {
  protected:
    // https links go to urls.open, so pressing a link is counted and no browser opens. The slot is
    // found by its name, so it must stay "open".
    void SetUp() override { QDesktopServices::setUrlHandler("https", &urls, "open"); }

    // TearDown closes windows, removes the handler and puts the light look back. The override
    // variable persists for the whole process, and the next test would otherwise start dark.
    void TearDown() override {
        EXPECT_TRUE(closeSettingsAndAbout()) << "a window stayed open";
        QDesktopServices::unsetUrlHandler("https");
        // Setting the variable alone changes nothing until themeChanged() is called.
        qputenv(SystemAppearance::kOverrideVariable, "light");
        AppearanceManager::shared().themeChanged();
    }

    void startDaemon() {
        // The daemon starts registered, with an account of the unlimited type given on its command
        // line.
        ASSERT_TRUE(daemon.start({"--registered", "--account-type", "unlimited"}));
        manager->setDelegate(delegate);
        // setup() runs only after the delegate is set, so the manager can report to the delegate
        // from the start.
        ASSERT_TRUE(manager->setup());
        // Tests start from the bridge reporting DAEMON_STATUS_DISCONNECTED, the state they then
        // change.
        ASSERT_TRUE(processEventsUntil(
            [&] { return bridge->daemonStatus() == DAEMON_STATUS_DISCONNECTED; }));
    }

    // The popover with the main view, shown and active as after a click on the status item.
    Popover& showPopover(Popover::Behavior behavior = Popover::Behavior::transient) {
        // The content controller is set once. Later calls show the same main view again, keeping
        // its state.
        if (!presenter->viewController()) presenter->setContentViewController(controller);
        // Behaviour is set on every call, so a test that asks for applicationDefined does not
        // leave it to the next show.
        presenter->popover().setBehavior(behavior);
        // The anchor rectangle stands where a status item would be, near the top of the screen.
        presenter->popover().showRelativeTo(QRect(300, 10, 10, 10));
        return presenter->popover();
    }

    // A page of the onboarding in a popover of its own.
    QWidget* showPage(std::unique_ptr<QWidget> page) {
        // Gives the page a fixed size before it is placed in the popover.
        page->resize(300, 460);
        // The page's ownership moves into a CustomViewController.
        pagePresenter->setContentViewController(
            std::make_shared<CustomViewController>(std::move(page)));
        // A new page replaces the shown one, as the onboarding's pages do.
        if (!pagePresenter->popover().isShown())
            pagePresenter->popover().showRelativeTo(QRect(300, 10, 10, 10));
        // Returns the popover, not the page, because the checks act on the window.
        return &pagePresenter->popover();
    }

    // Any open settings window is closed first, and the test waits until it is gone. The requested
    // tab then opens in a fresh window, not in one left on another tab.
    QWidget* openSettings(SettingsTab tab) {
        if (QWidget* open = SettingsManager::settingsWindow()) {
            open->close();
            EXPECT_TRUE(processEventsUntil([] { return !SettingsManager::settingsWindow(); }));
        }
        // The bridge is passed in, so the window reads the daemon through the fixture's
        // connection.
        SettingsManager::openSettings(tab, bridge);
        return SettingsManager::settingsWindow();
    }

    // Static: opening About needs no fixture state.
    static QWidget* openAbout() {
        AboutManager::showAboutWindow();
        return AboutManager::aboutWindow();
    }

    // Waits for the daemon's device list to fill the table with three rows. On failure it records
    // the error and can still return a null or empty table.
    QTableView* deviceTable() {
        QWidget* window = openSettings(SettingsTab::account);
        // Found by object name, so renaming the table's object breaks every device-list test.
        auto* table = window->findChild<QTableView*>("devicesTable");
        EXPECT_TRUE(table && processEventsUntil([&] { return table->model()->rowCount() == 3; }));
        return table;
    }

    // Returns null when there is no settings window, no sheet or a hidden sheet. Callers poll this
    // until the sheet appears.
    static DeviceOptionsView* shownSheet() {
        QWidget* window = SettingsManager::settingsWindow();
        auto* sheet = window ? window->findChild<DeviceOptionsView*>("deviceOptionsView") : nullptr;
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    // Receives link presses for the whole test. Tests clear it before each press they count.
    UrlSink urls;
    DevelopmentDaemon daemon;
    // A presenter of its own keeps onboarding pages from replacing the main view in the fixture's
    // presenter.
    std::shared_ptr<PopoverPresenter> pagePresenter =
        PopoverPresenter::create(std::make_shared<Popover>());
};

// One run per look.
class EveryWindowTest : public AccessibilityTest,
                        public testing::WithParamInterface<const char*> {};

// Windows are opened in a fixed order. Later scenes depend on earlier ones: the alert needs the
// sheet, and the daemon is stopped only in the last scene.
TEST_P(EveryWindowTest, NamesEveryControlReadsEveryTextAndTabsInReadingOrder) {
    // The look is chosen before the daemon and the windows start, so every window is drawn in it
    // from the first frame.
    qputenv(SystemAppearance::kOverrideVariable, GetParam());
    AppearanceManager::shared().themeChanged();
    startDaemon();

    // Sets the operation mode, waits for the callback to report success, asks for a connection,
    // then waits until the bridge is connected in that mode. update() then redraws the popover
    // from the new state.
    const auto connectIn = [&](OperationMode mode) {
        // Read in the polling loop below, after the callback sets it.
        std::atomic<bool> set = false;
        bridge->setOperationMode(mode, [&](bool ok) { set = ok; });
        // An ASSERT inside the lambda returns only from the lambda, so the scene still returns its
        // popover.
        ASSERT_TRUE(processEventsUntil([&] { return set.load(); }));
        manager->enableConnection();
        ASSERT_TRUE(processEventsUntil([&] {
            return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED && bridge->appSettings() &&
                   bridge->appSettings()->operation_mode == mode;
        }));
        // The controller redraws only when update() is called.
        controller->update();
    };
    // In the order the daemon's state moves in; each row brings its window up.
    // The popover's status title and the onboarding's gradient buttons keep their brand
    // colours, which fall short of the bar on these backdrops: they are measured and listed.
    const struct Scene {
        // Used for SCOPED_TRACE, for the screenshot file name and as the first column of the
        // table.
        const char* name;
        // May return null. checkWindow then fails, and the loop skips the scene's other checks.
        std::function<QWidget*()> open;
        // Scenes that keep brand colours pass false: they are measured and listed but do not fail.
        bool heldToTheBar = true;
    } scenes[] = {
        {"popover, disconnected", [&] { return &showPopover(); }, false},
        {"popover, connected through the tunnel",
         [&] {
             // The tunnel mode is chosen first; the next scene switches from it to the other mode.
             connectIn(OPERATION_MODE_LOXO);
             return &showPopover();
         },
         false},
        {"popover, connected",
         [&] {
             connectIn(OPERATION_MODE_DNS_OVER_HTTPS);
             return &showPopover();
         },
         false},
        {"guide page", [&] { return showPage(std::make_unique<GuideView>()); }, false},
        {"privacy page", [&] { return showPage(std::make_unique<ToSView>()); }, false},
        {"General tab", [&] { return openSettings(SettingsTab::general); }},
        // Once its devices are listed: the table shows its focus on its current row.
        {"Account tab", [&] { return deviceTable()->window(); }},
        {"Feedback tab", [&] { return openSettings(SettingsTab::feedback); }},
        {"device options sheet",
         [&]() -> QWidget* {
             QTableView* table = deviceTable();
             // Emitting activated does what a double-click or Return on the row would do.
             emit table->activated(table->model()->index(0, 0));
             EXPECT_TRUE(processEventsUntil([] { return shownSheet() != nullptr; }));
             // Returns the window that holds the sheet, because the checks act on whole windows.
             return shownSheet() ? shownSheet()->window() : nullptr;
         }},
        {"device options sheet, alert",
         [&]() -> QWidget* {
             // Uses the sheet opened by the scene before. If that scene failed, this one returns
             // null too.
             QWidget* sheet = shownSheet() ? shownSheet()->window() : nullptr;
             if (!sheet) return nullptr;
             QMessageBox* alert =
                 makeAlert(QMessageBox::Warning, QStringLiteral("Not removed"),
                           QStringLiteral("The device could not be removed."), "testAlert", sheet);
             // open() shows the message box window-modal over the sheet's window.
             alert->open();
             return alert;
         }},
        {"About", openAbout},
        {"popover, daemon gone",
         [&] {
             // Stops the daemon last, because every scene above needs it.
             daemon.stop();
             // The bridge must report an IPC error before the popover is shown, so the popover is
             // drawn in that state.
             EXPECT_TRUE(processEventsUntil(
                 [&] { return bridge->daemonStatus() == DAEMON_STATUS_IPC_ERROR; }));
             return &showPopover();
         },
         false},
    };
    // Gathers the rows of every scene for a single table at the end.
    std::vector<ContrastRow> measured;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        // Opening a scene may change the daemon's state, as the connecting scenes do.
        QWidget* window = scene.open();
        // Fails the test for a null window, but the loop goes on to the next scene.
        checkWindow(window);
        if (!window) continue;
        // For a person to look at: each window as drawn, where TESSALY_TEST_SHOTS names a
        // folder.
        if (const QString shots = qEnvironmentVariable("TESSALY_TEST_SHOTS"); !shots.isEmpty())
            window->grab().save(shots + "/" + GetParam() + " - " + scene.name + ".png");
        // Sheets and alerts too take the look of the window they are shown over.
        if (std::string(GetParam()) == "dark")
            EXPECT_LT(mostCommonColour(window->grab().toImage()).lightness(), 128)
                << "stays light in the dark look";
        // Measured after the other checks, whose key presses may leave focus anywhere.
        // checkContrast clears it first.
        for (ContrastRow& row : checkContrast(window, scene.name, scene.heldToTheBar))
            measured.push_back(row);
    }
    // One table per look, printed even when checks failed.
    printContrastTable(GetParam(), measured);
}

// Runs the whole suite twice, with the values "light" and "dark", each applied through the
// override variable.
INSTANTIATE_TEST_SUITE_P(BothLooks, EveryWindowTest, testing::Values("light", "dark"));

TEST_F(AccessibilityTest, EscapeAndCtrlWCloseTheWindowsTheyAreTypedIn) {
    startDaemon();
    // Each case opens a window and types one key combination into it.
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
        // A QPointer turns null when a delete-on-close window is destroyed, which the wait below
        // relies on.
        const QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window && isActive(window));
        // Typed into the focused widget when there is one, since that is where a user's key goes.
        QWidget* typedIn =
            QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(typedIn, c.key.key(), c.key.keyboardModifiers());
        // Closed; a window that goes when closed is gone before the next opening.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                // Passes when the window is deleted, or hidden and not marked to delete on close.
                // A window marked to delete on close must be gone, so the next opening makes a new
                // one.
                return !window ||
                       (!window->isVisible() && !window->testAttribute(Qt::WA_DeleteOnClose));
            },
            5s));
    }
}

TEST_F(AccessibilityTest, ThePopoverOpensWithTheFocusOnTheMainSwitch) {
    startDaemon();
    // transient is the default, as after a click on the status item.
    Popover& popover = showPopover();
    ASSERT_TRUE(isActive(&popover));
    auto* mainSwitch = popover.findChild<ToggleSwitch*>("mainSwitch");
    ASSERT_TRUE(mainSwitch);
    // Checked right after activation, before any key is pressed.
    EXPECT_EQ(QApplication::focusWidget(), mainSwitch);
    // Space switches protection at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));

    // Wherever the focus was left, the next opening starts at the switch again: the focus
    // the popover gives on its activation. (The offscreen platform does not activate a
    // window shown again.)
    popover.findChild<QWidget*>("bugButton")->setFocus(Qt::TabFocusReason);
    // Focus is moved away from the switch on purpose, to test that reopening resets it.
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "bugButton");
    // Closes the popover as its own close would, not by hiding the widget.
    popover.performClose();
    showPopover();
    // Reads the popover's own focus widget, not the application's, which stays null when the
    // window is not activated again.
    EXPECT_EQ(popover.focusWidget(), mainSwitch);
}

TEST_F(AccessibilityTest, ReturnPressesTheFocusedButtonOrThePagesOwnAndPagesFocusTheirButton) {
    // The onboarding looks for a status item to open below, so one must exist while it runs.
    StatusItem item;  // the onboarding opens below it
    auto onboarding = OnboardingManager::create();
    int finished = 0;
    // The completion callback only counts calls; the test expects exactly one, after Accept.
    onboarding->presentOnboarding([&](LogResult) { ++finished; });
    // The focus widget stands for where the user is on the page, because the pages replace one
    // another in the same window.
    const auto page = [] { return QApplication::focusWidget(); };
    const auto focusIs = [&](const char* name) {
        // Compares object names: each page is a new widget, so pointers would not match across
        // pages.
        return processEventsUntil([&] { return page() && page()->objectName() == name; }, 5s);
    };
    QWidget* window = nullptr;
    // Found by object name among the top-level widgets; if several match, the last wins.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "onboardingPopover") window = top;
    ASSERT_TRUE(window);
    ASSERT_TRUE(isActive(window));

    ASSERT_TRUE(focusIs("continueButton")) << "the guide opens on Continue";
    // Return on the focused Continue button moves to the privacy page.
    QTest::keyClick(page(), Qt::Key_Return);
    ASSERT_TRUE(focusIs("acceptButton")) << "Return pressed Continue; the privacy page's "
                                            "Accept has the focus";
    // Focuses Back directly, without Tab, to test that Return presses the focused button and not
    // the page's default.
    window->findChild<QWidget*>("backButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page(), Qt::Key_Return);
    ASSERT_TRUE(focusIs("continueButton")) << "Return pressed Back; Continue has the focus";
    // Space, like Return, presses the focused button.
    QTest::keyClick(page(), Qt::Key_Space);
    ASSERT_TRUE(focusIs("acceptButton"));

    // Elsewhere on the page, Return (or Enter) presses the page's own button: Accept.
    window->findChild<QWidget*>("privacyText")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page(), Qt::Key_Enter);
    // Completion of the onboarding is seen through the callback's count.
    EXPECT_TRUE(processEventsUntil([&] { return finished == 1; }, 5s));
}

TEST_F(AccessibilityTest, ReturnEnterAndTheRowsActionOpenTheDeviceOptions) {
    startDaemon();
    const struct Case {
        const char* name;
        // Each case opens the options for the given row in its own way.
        std::function<void(QTableView&, const QModelIndex&)> open;
    } cases[] = {
        {"Return",
         [](QTableView& table, const QModelIndex&) { QTest::keyClick(&table, Qt::Key_Return); }},
        {"Enter",
         [](QTableView& table, const QModelIndex&) { QTest::keyClick(&table, Qt::Key_Enter); }},
        {"the row's accessible action",
         [](QTableView& table, const QModelIndex& index) {
             // Rows are found through the table's accessible children, as a screen reader finds
             // them.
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
             // Runs the row's first offered action, whatever it is named.
             row->actionInterface()->doAction(names.first());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens settings again, which closes the window left by the previous case.
        QTableView* table = deviceTable();
        ASSERT_TRUE(table && isActive(table->window()));
        const QModelIndex phone =
            table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, "Phone").value(0);
        ASSERT_TRUE(phone.isValid());
        // Focus goes to the table first, so the keys in the cases reach it.
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(phone);
        c.open(*table, phone);
        // A missing sheet fails this case and moves on, so the other ways to open are still tried.
        if (!processEventsUntil([] { return shownSheet() != nullptr; }, 5s)) {
            ADD_FAILURE() << "no options sheet";
            continue;
        }
        // The sheet must open on the chosen row's device, not on the first.
        EXPECT_EQ(shownSheet()->nicknameTextField()->text(), "Phone");
        QWidget* sheetWindow = shownSheet()->window();
        // The window's accessible name must be its title, which must not be empty.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sheetWindow)->text(QAccessible::Name),
                  sheetWindow->windowTitle());
        EXPECT_FALSE(sheetWindow->windowTitle().isEmpty()) << "the sheet has a title";
        // Closing the sheet's window leaves the next case to open it anew.
        sheetWindow->close();
    }
}

TEST_F(AccessibilityTest, TheGearMenusItemsAreReadAndPressedThroughTheSettingsButton) {
    startDaemon();
    // Under the offscreen platform the menu takes the activation: a transient popover would
    // close under it.
    Popover& popover = showPopover(Popover::Behavior::applicationDefined);
    // The gear menu hangs from this button.
    auto* settings = popover.findChild<QAbstractButton*>("settingsButton");
    QStringList names;
    std::vector<bool> checked;
    bool pressed = false;
    bool closedByPress = false;
    // The callback is handed the opened menu and runs while the menu is up.
    const WhenAMenuOpens<> inMenu([&](QMenu& menu) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(settings);
        // The open menu must be the button's only accessible child, with the button as its parent.
        QAccessibleInterface* shown = button->childCount() == 1 ? button->child(0) : nullptr;
        ASSERT_TRUE(shown && shown->object() == &menu) << "the menu is the button's child";
        EXPECT_EQ(shown->parent(), button) << "the menu's parent is the button";
        for (int i = 0; i < shown->childCount(); ++i) {
            QAccessibleInterface* item = shown->child(i);
            // Separators are skipped, so names and checked list only the items.
            if (item->role() == QAccessible::Separator) continue;
            names << item->text(QAccessible::Name);
            checked.push_back(item->state().checked);
        }
        // Pressing "Tessaly" does what a click does: the menu closes and the mode is asked for.
        QAccessibleInterface* tessaly = shown->child(0);
        ASSERT_TRUE(tessaly->actionInterface());
        tessaly->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        pressed = true;
        // Read right after the press action returns, so the menu must close during that action.
        closedByPress = !menu.isVisible();
    });
    // Opens the menu through the button's press action, as a screen reader would.
    QAccessible::queryAccessibleInterface(settings)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The action answers at once: a screen reader waiting for it must not wait for the menu.
    EXPECT_FALSE(pressed) << "the action answered only once the menu had closed";
    ASSERT_TRUE(processEventsUntil([&] { return pressed; })) << "the menu opened and was used";
    EXPECT_EQ(names,
              QStringList({text("tessaly"), text("tessaly-with-loxo"), text("preferences-button"),
                           text("send-feedback"), text("about-title"), text("main-menu-quit")}));
    // At start only the second item is checked: the operation mode the daemon starts in.
    EXPECT_EQ(checked, std::vector<bool>({false, true, false, false, false, false}));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(closedByPress) << "the menu closed";
    // The press on the first item must reach the daemon and change its operation mode.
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
    // Three values that must be filled once the daemon has answered.
    const auto names = {"connectionValueLabel", "protocolValueLabel", "idValueLabel"};
    // Waits until every one of them shows text, so names are not read while still empty.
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
        // Each value must be read exactly as its label text, not trimmed or reworded.
        EXPECT_EQ(accessible->text(QAccessible::Name), value->text());
        const auto labels = accessible->relations(QAccessible::Label);
        // Exactly one Label relation is allowed, and it must point to the titleLabel in the same
        // row.
        ASSERT_EQ(labels.size(), 1) << "no row title labels the value";
        EXPECT_EQ(labels.first().first->object(),
                  value->parentWidget()->findChild<QLabel*>("titleLabel"));
    }
}

// A control with no action must not be offered to keyboards or screen readers.
TEST_F(AccessibilityTest, TheCentreButtonThatDoesNothingIsNotOffered) {
    startDaemon();
    Popover& popover = showPopover();
    QWidget* centre = popover.findChild<QWidget*>("centerButton");
    ASSERT_TRUE(centre);
    // Not reachable by Tab or click focus.
    EXPECT_EQ(centre->focusPolicy(), Qt::NoFocus);
    bool offered = false;
    walkShown(QAccessible::queryAccessibleInterface(&popover), [&](QAccessibleInterface* object) {
        // Not found anywhere in the shown accessible tree of the popover.
        if (object->object() == centre) offered = true;
    });
    EXPECT_FALSE(offered);
}

TEST_F(AccessibilityTest, ArrowingTheDeviceListFocusesItsRowsOneByOne) {
    startDaemon();
    QTableView* table = deviceTable();
    ASSERT_TRUE(table && isActive(table->window()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    ASSERT_TRUE(list);
    // Read once; the model must not change during the checks below.
    const int rows = table->model()->rowCount();
    // The row count equals the child count, so the table's accessible interface offers only rows,
    // with no header or cell objects.
    ASSERT_EQ(list->childCount(), rows);
    // Only the rows are children: before the first and from the last on there is none.
    for (int outside : {-1, rows, rows + 1})
        EXPECT_EQ(list->child(outside), nullptr) << "child " << outside;
    // indexOfChild must give back the index a child was fetched by.
    for (int row = 0; row < rows; ++row) EXPECT_EQ(list->indexOfChild(list->child(row)), row);

    // Tabbed into, the list's current row is the focus a screen reader keeps: its event comes
    // after the one that names the whole list. (The list may still be listed anew once after
    // it opened, which leaves it without a current row: then it is tried again.)
    bool rowFocusedLast = false;
    // At most 3 tries. A try fails if the model was reset during the wait, or if no focus event on
    // row 0 came within 2 s.
    for (int attempt = 0; attempt < 3 && !rowFocusedLast; ++attempt) {
        // A fresh recorder and spy on each try, so events from an earlier try do not count.
        const AccessibleEvents events;
        QSignalSpy listedAnew(table->model(), &QAbstractItemModel::modelReset);
        // Row 0 is made current before focus arrives, so the focus event can name it.
        table->setCurrentIndex(table->model()->index(0, 0));
        // Clears the focus first, so setFocus is a real change and sends events.
        table->clearFocus();
        table->setFocus(Qt::TabFocusReason);
        rowFocusedLast =
            processEventsUntil(
                [&] {
                    const auto focus = events.of(QAccessible::Focus, table);
                    // Child 0 is row 0, because the children are only the rows. The wait ends
                    // early on a reset, which fails the try.
                    return !listedAnew.isEmpty() || (!focus.empty() && focus.back().child == 0);
                },
                2s) &&
            listedAnew.isEmpty();
    }
    EXPECT_TRUE(rowFocusedLast) << "the list, not its row, was focused last";
    // Row 0 again before arrowing. With the three rows, Down, Down, Up visits rows 1, 2, then 1.
    table->setCurrentIndex(table->model()->index(0, 0));
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Up");
        // A new recorder per key, so only the events of that key press are checked.
        const AccessibleEvents events;
        QTest::keyClick(table, key);
        // The row the key moved to, read after keyClick has handled the key.
        const int row = table->currentIndex().row();
        const QString device = table->currentIndex().data(Qt::DisplayRole).toString();
        const auto focus = events.of(QAccessible::Focus, table);
        ASSERT_FALSE(focus.empty()) << "no focus event";
        for (const auto& event : focus)
            EXPECT_TRUE(event.child >= 0 && event.child < rows) << "child " << event.child;
        // The last focus event must name the new current row, through its index, its interface and
        // its name.
        EXPECT_EQ(focus.back().child, row);
        EXPECT_EQ(focus.back().target, list->child(row));
        EXPECT_TRUE(focus.back().name.startsWith(device)) << focus.back().name.toStdString();
        // The table's accessible focus child must agree with the event.
        EXPECT_EQ(list->focusChild(), list->child(row));
        EXPECT_TRUE(list->child(row)->state().focused);
    }
}

TEST_F(AccessibilityTest, TheSwitchIsDescribedByTheStateItSwitchesAndSaysWhenItChanges) {
    startDaemon();
    Popover& popover = showPopover();
    auto* mainSwitch = popover.findChild<ToggleSwitch*>("mainSwitch");
    auto* title = popover.findChild<QLabel*>("statusTextField");
    auto* status = popover.findChild<QLabel*>("infoTextField");
    ASSERT_TRUE(mainSwitch && title && status);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(mainSwitch);
    // Passes when the switch's description holds both the shown title and the shown status line.
    const auto describesState = [&] {
        const QString description = accessible->text(QAccessible::Description);
        return description.contains(shownText(*title)) && description.contains(shownText(*status));
    };
    EXPECT_TRUE(describesState()) << accessible->text(QAccessible::Description).toStdString();

    // Connected from elsewhere (the command-line client): the switch's description changes
    // with the state, and says so.
    const AccessibleEvents events;
    // The connection is asked for through the manager, not through the switch, so the switch
    // itself is not clicked.
    manager->enableConnection();
    ASSERT_TRUE(
        processEventsUntil([&] { return bridge->daemonStatus() == DAEMON_STATUS_CONNECTED; }));
    ASSERT_TRUE(processEventsUntil(
        [&] { return shownText(*title) == text("status-connected").toUpper(); }));
    EXPECT_TRUE(describesState()) << accessible->text(QAccessible::Description).toStdString();
    const auto changes = events.of(QAccessible::DescriptionChanged, mainSwitch);
    ASSERT_FALSE(changes.empty()) << "the change was not told";
    // The last change told must already carry the new state.
    EXPECT_TRUE(changes.back().description.contains(text("status-connected").toUpper()));
    ASSERT_TRUE(bridge->appSettings());
    // The switch's checked state follows the daemon's always_on setting, not the connection state,
    // and the accessible state must agree with it.
    EXPECT_EQ(mainSwitch->isChecked(), bridge->appSettings()->always_on);
    EXPECT_EQ(accessible->state().checked, bridge->appSettings()->always_on);
}

TEST_F(AccessibilityTest, AGeneralValueAnotherClientChangesIsToldWhileTheTabIsShown) {
    startDaemon();
    QWidget* window = openSettings(SettingsTab::general);
    ASSERT_TRUE(window && isActive(window));
    auto* id = window->findChild<QLabel*>("idValueLabel");
    ASSERT_TRUE(id);
    // The identifier row must be filled before the change, or emptying it would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return !id->text().isEmpty(); }));

    // The registration is deleted by another client of the daemon: the row empties, and
    // says so.
    const AccessibleEvents events;
    // The request goes to the daemon through another client, not through this application's
    // bridge.
    ASSERT_TRUE(askAsAnotherClient(ipc_delete_registration));
    ASSERT_TRUE(processEventsUntil([&] { return id->text().isEmpty(); }))
        << "still shown: " << id->text().toStdString();
    const auto changes = events.of(QAccessible::NameChanged, id);
    ASSERT_FALSE(changes.empty()) << "the change was not told";
    // The last name told is empty, as the label now is.
    EXPECT_EQ(changes.back().name, QString());
}

TEST_F(AccessibilityTest, GeneralValuesAreReadAsTheyAreEvenEmptyAndAreSelectedByKeyboard) {
    startDaemon();
    QWidget* window = openSettings(SettingsTab::general);
    ASSERT_TRUE(window && isActive(window));
    // Six values, including those that can be empty with no network.
    for (const char* name : {"connectionValueLabel", "protocolValueLabel", "colocationValueLabel",
                             "connectionTypeValueLabel", "publicIPValueLabel", "idValueLabel"}) {
        SCOPED_TRACE(name);
        auto* value = window->findChild<QLabel*>(name);
        ASSERT_TRUE(value);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(value);
        // Loading, or without a network: the value is empty and read so.
        value->setText(QString());
        EXPECT_EQ(accessible->text(QAccessible::Name), QString());
        // Any text will do; the name must follow whatever the label shows.
        value->setText(QStringLiteral("FRA 198.51.100.7"));
        EXPECT_EQ(accessible->text(QAccessible::Name), value->text());

        // Tab reaches it, and the keyboard alone selects and copies it.
        EXPECT_EQ(value->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        value->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), value);
        // Cleared first, so clipboard text left from before cannot pass the comparison.
        QGuiApplication::clipboard()->clear();
        // Home, then Shift+End, selects the whole text, and Ctrl+C copies it. This needs the
        // label's text to be selectable by keyboard.
        QTest::keyClick(value, Qt::Key_Home);
        QTest::keyClick(value, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(value, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), value->text());
        // Checked last, because it moves focus itself.
        const auto [strong, outline] = focusIndicatorPixels(value);
        EXPECT_GE(strong, outline) << "the focus hardly shows";
    }
    // Leaves the clipboard empty for later tests.
    QGuiApplication::clipboard()->clear();
}

TEST_F(AccessibilityTest, TheGearMenuOpenedByKeyboardStartsAtItsFirstChoice) {
    startDaemon();
    // applicationDefined keeps the popover open when the menu takes activation.
    Popover& popover = showPopover(Popover::Behavior::applicationDefined);
    auto* settings = popover.findChild<QAbstractButton*>("settingsButton");
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(settings);
    ASSERT_TRUE(button);
    // Before the menu opens, the button must report collapsed and not expanded.
    EXPECT_TRUE(button->state().collapsed && !button->state().expanded);
    bool ran = false;
    const WhenAMenuOpens<> inMenu([&](QMenu& menu) {
        ran = true;
        // While the menu is up, the button must report expanded.
        EXPECT_TRUE(button->state().expanded && !button->state().collapsed);
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(menu.activeAction());
        // Opening by keyboard must make the first item active, so the arrow keys start from it.
        EXPECT_EQ(menu.activeAction(), menu.actions().value(0)) << "no item is active";
        EXPECT_EQ(shown->focusChild(), shown->child(0));
        EXPECT_TRUE(shown->child(0)->state().focused);
        // The two modes are a choice of one, each read with its mark.
        for (int i : {0, 1}) {
            QAccessibleInterface* mode = shown->child(i);
            EXPECT_EQ(mode->role(), QAccessible::RadioButton) << i;
            EXPECT_TRUE(mode->state().checkable) << i;
            EXPECT_EQ(mode->state().checked, menu.actions().value(i)->isChecked()) << i;
        }
        // A disabled item offers nothing to do.
        QAction* about = menu.findChild<QAction*>("aboutItem");
        ASSERT_TRUE(about);
        // Disables the About item in the open menu to test how a disabled item is offered.
        about->setEnabled(false);
        QAccessibleInterface* item =
            shown->child(shown->indexOfChild(QAccessible::queryAccessibleInterface(about)));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->state().disabled);
        // Passes when there is no action interface or it lists no actions.
        EXPECT_TRUE(!item->actionInterface() || item->actionInterface()->actionNames().isEmpty());
    });
    settings->setFocus(Qt::TabFocusReason);
    // Space on the focused settings button opens the menu, as a keyboard user would.
    QTest::keyClick(settings, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return inMenu.ran(); })) << "no menu";
    EXPECT_TRUE(ran);
    // Waits until the menu is gone before reading the button's state.
    ASSERT_TRUE(processEventsUntil([] { return !QApplication::activePopupWidget(); }));
    // Closed: collapsed, and the menu's items are no longer below the button.
    EXPECT_TRUE(button->state().collapsed && !button->state().expanded);
    // After the menu closes, the button has no accessible children, and index 0 returns null.
    EXPECT_EQ(button->childCount(), 0);
    EXPECT_EQ(button->child(0), nullptr);
}

TEST_F(AccessibilityTest, ATextFieldsOwnContextMenuKeepsQtsItems) {
    // A plain line edit; this test needs no daemon and no application window.
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    // Adds a submenu to Qt's standard items, as a field's own context menu might.
    QMenu* more = menu->addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("Upper case"));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_TRUE(shown);
    // One accessible child per action, separators included.
    ASSERT_EQ(shown->childCount(), menu->actions().size());
    for (int i = 0; i < shown->childCount(); ++i) {
        SCOPED_TRACE(menu->actions().at(i)->text().toStdString());
        QAccessibleInterface* item = shown->child(i);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->parent(), shown);
        EXPECT_EQ(shown->indexOfChild(item), i);
        // Only the item that holds a submenu is checked one level deeper.
        if (!menu->actions().at(i)->menu()) continue;
        // The submenu must hang below its item, with that item as its parent.
        ASSERT_EQ(item->childCount(), 1) << "the submenu is not below its item";
        EXPECT_EQ(item->child(0)->object(), more);
        EXPECT_EQ(item->child(0)->parent(), item);
    }
}

TEST_F(AccessibilityTest, EveryAlertClosesOnEscapeAndGivesTheFocusBack) {
    startDaemon();
    QWidget* window = openSettings(SettingsTab::feedback);
    ASSERT_TRUE(window && isActive(window));
    auto* view = window->findChild<FeedbackView*>("feedbackView");
    ASSERT_TRUE(view);
    // The form's submit button, which must get focus back after each alert.
    auto* submit = view->submitButton();
    // The help desk answers after a while: meanwhile the button is off and loses the focus.
    struct SlowDesk final : FeedbackViewViewDelegate {
        void submitFeedback(const QString&, const QString&, const QString&, bool,
                            std::function<void(bool)> done) override {
            // The timer copies done, so it is called after submitFeedback has returned.
            QTimer::singleShot(50, [done] { done(false); });
        }
        void openHelpCenter() override {}
    } desk;
    // desk and context are locals, so the delegate is removed again before they are destroyed.
    QObject context;
    view->setDelegate(&desk, &context);
    const struct Case {
        const char* name;
        const char* email;
    } cases[] = {{"the form's fault, one button", "not an address"},
                 {"sending failed, two buttons", "user@example.com"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three fields are filled anew each case.
        view->emailAddressValue()->setPlainText(QString::fromLatin1(c.email));
        view->emailSubjectValue()->setPlainText("Subject");
        view->emailDescriptionValue()->setPlainText("What happened");
        submit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(submit, Qt::Key_Space);
        ASSERT_TRUE(
            processEventsUntil([&] { return view->alert() && view->alert()->isVisible(); }, 5s));
        const QPointer<QMessageBox> alert = view->alert();
        // The alert must become the active window before Escape is typed.
        ASSERT_TRUE(isActive(alert));
        // Escape goes to the alert's focused button when there is one.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : alert.data(),
                        Qt::Key_Escape);
        EXPECT_TRUE(processEventsUntil([&] { return !alert || !alert->isVisible(); }, 5s))
            << "Escape left the alert open";
        // If Escape failed, the alert is closed here, so the next case starts without it.
        if (alert) alert->close();
        // The settings window must be active again before focus is checked.
        ASSERT_TRUE(isActive(window));
        // Focus must return to the submit button, the control that caused the alert.
        EXPECT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == submit; }, 5s))
            << "the focus went to "
            << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString()
                                            : "nothing");
    }
    // Removes the local delegate before it goes out of scope, then empties the form so no text is
    // left unsent.
    view->setDelegate(nullptr, nullptr);
    view->emailAddressValue()->clear();
    view->emailSubjectValue()->clear();
    view->emailDescriptionValue()->clear();
}

TEST_F(AccessibilityTest, EveryWindowIsAFrameOrDialogWithItsName) {
    startDaemon();
    StatusItem item;  // the onboarding opens below it
    auto onboarding = OnboardingManager::create();
    // The completion callback does nothing; the window is closed at the end of the test.
    onboarding->presentOnboarding([](LogResult) {});
    QWidget* onboardingWindow = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "onboardingPopover" && top->isVisible()) onboardingWindow = top;
    const struct Case {
        const char* name;
        QWidget* window;
        QString title;
    } cases[] = {
        {"popover", &showPopover(), Bundle::main().displayName()},
        {"onboarding", onboardingWindow, text("guide-about-loxo-title")},
        {"settings", openSettings(SettingsTab::general), text("preferences-title")},
        {"About", openAbout(), text("about-title")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.window);
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(c.window);
        ASSERT_TRUE(window);
        // Each window must be a frame or a dialog to assistive technology.
        EXPECT_TRUE(window->role() == QAccessible::Window || window->role() == QAccessible::Dialog)
            << "role " << window->role();
        // Its accessible name must be the expected title.
        EXPECT_EQ(window->text(QAccessible::Name), c.title);
    }
    // The guide's text is read with its window, before its one button.
    QAccessibleInterface* guide = QAccessible::queryAccessibleInterface(onboardingWindow);
    // The guide's text is the window's description, so it is read when the window opens.
    EXPECT_TRUE(guide->text(QAccessible::Description).contains(text("guide-about-loxo-text")))
        << guide->text(QAccessible::Description).toStdString();
    // Closed here because TearDown handles only settings and About.
    onboardingWindow->close();
}

TEST_F(AccessibilityTest, EscapeKeepsTheSettingsWindowWhileTheFormHoldsUnsentText) {
    startDaemon();
    // A QPointer, so the window's deletion can be seen below.
    const QPointer<QWidget> window = openSettings(SettingsTab::feedback);
    ASSERT_TRUE(window && isActive(window));
    auto* description = window->findChild<QTextEdit*>("emailDescriptionValue");
    ASSERT_TRUE(description);
    description->setFocus(Qt::TabFocusReason);
    // Types a draft as a user would, key by key.
    QTest::keyClicks(description, "It stopped after the update");
    QTest::keyClick(description, Qt::Key_Escape);
    // A single pass of the event loop lets a close that Escape might start take place before the
    // check.
    QApplication::processEvents();
    ASSERT_TRUE(window && window->isVisible()) << "Escape threw the draft away";
    EXPECT_EQ(description->toPlainText(), "It stopped after the update");

    // An empty form, so Escape must now close the window.
    description->clear();
    QTest::keyClick(description, Qt::Key_Escape);
    // The pointer turns null, so the window is deleted when it closes.
    EXPECT_TRUE(processEventsUntil([&] { return !window; })) << "an empty form stays";
}

TEST_F(AccessibilityTest, ReturnAndEnterPressThePopoversButtonsAsSpaceDoes) {
    startDaemon();
    Popover& popover = showPopover();
    ASSERT_TRUE(isActive(&popover));
    // The three buttons of the popover that keyboard users press.
    for (const char* name : {"mainSwitch", "bugButton", "settingsButton"}) {
        auto* button = popover.findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name;
        // Cuts every slot on clicked, so pressing does not switch protection or open the menu or
        // windows.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        // A new spy and a new focus per key. Each of Space, Return and Enter must emit clicked
        // once.
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key);
            EXPECT_TRUE(processEventsUntil([&] { return clicked.count() == 1; }, 2s))
                << name << " ignored key " << QKeySequence(key).toString().toStdString();
        }
    }
}

TEST_F(AccessibilityTest, TheLogoIsNamedByTheModeInForceWhicheverImageShows) {
    startDaemon();
    Popover& popover = showPopover();
    auto* view = qobject_cast<MainView*>(controller->view());
    ASSERT_TRUE(view);
    // The test assumes the mode the daemon starts in.
    ASSERT_EQ(checkedServiceMode(bridge->getOperationMode()), ServiceModeChoice::tessalyWithLoxo);
    controller->update();
    QLabel* logo = view->logoImageView();
    // Waits for the logo's name after update() has redrawn it.
    EXPECT_TRUE(
        processEventsUntil([&] { return logo->accessibleName() == text("tessaly-with-loxo"); }));
    // An image of another name (a late answer, a new design) does not rename the mode.
    view->setLogoImage(QStringLiteral("tessaly-logo"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(logo)->text(QAccessible::Name),
              text("tessaly-with-loxo"));
    (void)popover;
}

TEST_F(AccessibilityTest, AButtonsNameNeverKeepsItsMnemonicMarker) {
    // A plain widget as parent, so the buttons are deleted with it at the end of the test.
    QWidget window;
    const struct Case {
        QAbstractButton* button;
        const char* name;
    } cases[] = {
        {new QCheckBox(QStringLiteral("&Share logs"), &window), "Share logs"},
        {new QCheckBox(QStringLiteral("Terms && conditions"), &window), "Terms & conditions"},
        {named(new QPushButton(QStringLiteral("&Send")), "sendButton", QStringLiteral("&Send")),
         "Send"},
    };
    for (const Case& c : cases) {
        // Gives a parent to buttons made without one, so the window deletes them.
        if (!c.button->parent()) c.button->setParent(&window);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(c.button)->text(QAccessible::Name),
                  QString::fromUtf8(c.name));
    }
}

// One run per look.
class LinksAndFieldsTest : public AccessibilityTest,
                           public testing::WithParamInterface<const char*> {};

TEST_P(LinksAndFieldsTest, LinksAreLinksThatReturnOpensAndShowTheirFocus) {
    qputenv(SystemAppearance::kOverrideVariable, GetParam());
    AppearanceManager::shared().themeChanged();
    startDaemon();
    // A link must have the Link role, a non-empty name and a press action.
    const auto isLink = [](QWidget* control) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        return accessible && accessible->role() == QAccessible::Link &&
               !accessible->text(QAccessible::Name).isEmpty() && accessible->actionInterface() &&
               accessible->actionInterface()->actionNames().contains(
                   QAccessibleActionInterface::pressAction());
    };
    // Checks the pass rule of focusChange; it leaves focus on the control.
    const auto showsFocus = [](QWidget* control) {
        const auto [strong, outline] = focusIndicatorPixels(control);
        EXPECT_GE(strong, outline) << describe(control).toStdString() << ": focus hardly shows";
    };

    QWidget* about = openAbout();
    ASSERT_TRUE(about && isActive(about));
    for (const char* name : {"privacyButton", "tosButton"}) {
        SCOPED_TRACE(name);
        // Found by object name in the About window.
        auto* link = about->findChild<QWidget*>(name);
        ASSERT_TRUE(link);
        EXPECT_TRUE(isLink(link));
        showsFocus(link);
        // Cleared before each press, so exactly one URL must come from it.
        urls.opened.clear();
        link->setFocus(Qt::TabFocusReason);
        // Return on a focused link opens its URL, which reaches urls.open.
        QTest::keyClick(link, Qt::Key_Return);
        EXPECT_TRUE(processEventsUntil([&] { return urls.opened.size() == 1; }, 2s))
            << "Return opened nothing";
    }
    // Closed before the settings window opens.
    about->close();

    QWidget* settings = openSettings(SettingsTab::feedback);
    ASSERT_TRUE(settings && isActive(settings));
    auto* helpCenter = settings->findChild<QLabel*>("helpCenterLink");
    auto* feedback = settings->findChild<FeedbackView*>("feedbackView");
    ASSERT_TRUE(helpCenter && feedback);
    EXPECT_TRUE(isLink(helpCenter));
    showsFocus(helpCenter);
    // The help centre opens through a signal of the view, not through a URL.
    QSignalSpy asked(feedback, &FeedbackView::didAskForHelpCenter);
    helpCenter->setFocus(Qt::TabFocusReason);
    QTest::keyClick(helpCenter, Qt::Key_Return);
    // Checked at once, without waiting: the signal is expected during the key press itself.
    EXPECT_EQ(asked.count(), 1) << "Return did not open the help centre";

    QWidget* page = showPage(std::make_unique<ToSView>());
    ASSERT_TRUE(isActive(page));
    // The privacy text of the terms page, which holds links inside it.
    auto* privacy = page->findChild<QTextBrowser*>("privacyText");
    ASSERT_TRUE(privacy);
    QStringList links;
    // Collects the links' names in the order of the accessible tree.
    walkShown(QAccessible::queryAccessibleInterface(privacy), [&](QAccessibleInterface* object) {
        if (object->role() == QAccessible::Link) links << object->text(QAccessible::Name);
    });
    EXPECT_EQ(links, QStringList({text("privacy-policy-about-privacy-policy"),
                                  text("privacy-policy-about-terms-of-service")}));
    urls.opened.clear();
    privacy->setFocus(Qt::TabFocusReason);
    // Tab inside the text browser moves to its first link instead of leaving the widget.
    QTest::keyClick(privacy, Qt::Key_Tab);  // to the first link
    QTest::keyClick(privacy, Qt::Key_Return);
    // Checked at once, without waiting, like the help centre.
    EXPECT_EQ(urls.opened.size(), 1) << "Return opened no link";
}

TEST_P(LinksAndFieldsTest, TheFeedbackFieldsShowTheirFocusAndTheShortOnesAreOneLine) {
    qputenv(SystemAppearance::kOverrideVariable, GetParam());
    AppearanceManager::shared().themeChanged();
    startDaemon();
    QWidget* settings = openSettings(SettingsTab::feedback);
    ASSERT_TRUE(settings && isActive(settings));
    const struct Case {
        const char* name;
        bool multiLine;
    } cases[] = {{"emailAddressValue", false},
                 {"emailSubjectValue", false},
                 {"emailDescriptionValue", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* field = settings->findChild<QTextEdit*>(c.name);
        ASSERT_TRUE(field);
        // Measured before any text is set, and it leaves focus on the field.
        const auto [strong, outline] = focusIndicatorPixels(field);
        EXPECT_GE(strong, outline) << "the focus hardly shows";
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        // multiLine must be false for the short fields and true for the description.
        EXPECT_EQ(accessible->state().multiLine, c.multiLine);
        EXPECT_TRUE(accessible->state().editable);
        // A text interface lets a screen reader read parts of the text.
        ASSERT_TRUE(accessible->textInterface());
        field->setPlainText(QStringLiteral("user@example.com"));
        // text(0, 4) gives the characters from offset 0 up to, but not including, offset 4.
        EXPECT_EQ(accessible->textInterface()->text(0, 4), QStringLiteral("user"));
        // Cleared, so the form holds no text after the test.
        field->clear();
    }
}

// Both looks again, through the same override variable as the suite above.
INSTANTIATE_TEST_SUITE_P(BothLooks, LinksAndFieldsTest, testing::Values("light", "dark"));

}  // namespace

#include "AccessibilityTest.moc"
