/*
 * Tests the shared controls under a real event loop: their sizes, pixels grabbed from their
 * painting, keys and clicks sent with QTest, what a settings check box stores, and what they offer
 * through Qt's accessibility interface. Window gives a control a parent, a layout and an active
 * top-level window, which keyboard tests need. TextViewTest types "hello" into a focused
 * TitleTextView before each of its tests. accessibleActionsClick() runs a control's press and
 * toggle actions and checks that each one clicks.
 */
#include "Common/Controls/CustomTableHeaderCell.h"
#include "Common/Controls/CustomTextView.h"
#include "Common/Controls/GradientButton.h"
#include "Common/Controls/PlusMinusButton.h"
#include "Common/Controls/SettingCheckBox.h"
#include "Common/Controls/SettingsBuildingBlocks.h"
#include "Common/Controls/TitleDetailView.h"
#include "Common/Controls/TitleTextView.h"
#include "Common/Controls/ToggleSwitch.h"
#include "Common/Controls/TransparentButton.h"
#include "Common/UI/CustomViewController.h"
#include "Common/UI/StyleColors.h"
#include "qt-test-support/ProcessEventsUntil.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A shown, active top-level window for controls that need the keyboard focus.
class Window {
  public:
    // The layout is parented to the widget, so the widget owns it, and add() reaches it through
    // layout().
    Window() {
        widget.resize(400, 300);
        new QVBoxLayout(&widget);
    }
    template <class T>
    T* add(T* control) {
        // addWidget() reparents the control to the window's widget, which then deletes it. The
        // same pointer comes back with its own type.
        widget.layout()->addWidget(control);
        return control;
    }
    void show(QWidget* focus) {
        widget.show();
        widget.activateWindow();
        // Key events reach a widget only in an active window, so focus is set only after
        // activation. It is EXPECT, not ASSERT, so a slow window fails the test but still runs it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
        focus->setFocus();
    }

    QWidget widget;
};

// A short title gets the minimum width, 75. A long one gets its text advance plus kTitlePadding on
// each side. The height always matches a plain QPushButton with the same title.
TEST(GradientButton, IsAtLeastTheMinimumWideAndOtherwiseAsWideAsItsTitle) {
    const QColor start(243, 104, 43);
    std::unique_ptr<GradientButton> narrow(
        GradientButton::makeGradientButton("Go", start, StyleColors::pink(), 75));
    EXPECT_EQ(narrow->width(), 75);
    EXPECT_EQ(narrow->height(), QPushButton("Go").sizeHint().height());
    EXPECT_EQ(narrow->accessibleName(), "Go");

    const QString longTitle = "A title far wider than seventy-five pixels";
    std::unique_ptr<GradientButton> wide(
        GradientButton::makeGradientButton(longTitle, start, StyleColors::pink(), 75));
    const QPushButton plain(longTitle);
    EXPECT_EQ(wide->width(),
              plain.fontMetrics().horizontalAdvance(longTitle) + 2 * GradientButton::kTitlePadding);
    EXPECT_GT(wide->width(), 75);

    // The gradient runs from the start colour on the left to the end colour on the right.
    const QImage image = wide->gradientImage().toImage();
    const int middle = image.height() / 2;
    // Samples 10 pixels in from each edge at mid-height, with a tolerance of 8: red against the
    // start colour on the left, blue against the end colour on the right.
    EXPECT_LT(qAbs(image.pixelColor(10, middle).red() - start.red()), 8);
    EXPECT_LT(
        qAbs(image.pixelColor(image.width() - 10, middle).blue() - StyleColors::pink().blue()), 8);
    // The top-left corner pixel is fully transparent.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corners";
}

// With minimum width 0 and no text, the width is just the two paddings. The gradient image and the
// grabbed rendering have exactly that size too.
TEST(GradientButton, AnEmptyTitleStillGivesAButtonAsWideAsItsPadding) {
    std::unique_ptr<GradientButton> button(
        GradientButton::makeGradientButton("", Qt::red, Qt::blue, 0));
    const QSize size(2 * GradientButton::kTitlePadding, QPushButton("").sizeHint().height());
    EXPECT_EQ(button->size(), size);
    EXPECT_EQ(button->gradientImage().size(), size);
    EXPECT_EQ(button->grab().size(), size);
}

TEST(GradientButton, SpacePressesTheFocusedButton) {
    Window window;
    auto* button =
        window.add(GradientButton::makeGradientButton("Continue", Qt::red, Qt::blue, 75));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The button is focused by show(), so the Space press is delivered to it.
    window.show(button);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TransparentButton, IsBorderlessAndNamedByItsTitle) {
    std::unique_ptr<TransparentButton> button(TransparentButton::makeTransparentButton("Back"));
    EXPECT_TRUE(button->isFlat());
    EXPECT_EQ(button->accessibleName(), "Back");
}

class TextViewTest : public testing::Test {
  protected:
    void SetUp() override {
        // The final false asks for no scroll view. The label after the row takes strong focus, so
        // Tab has somewhere to move.
        row = window.add(new TitleTextView("Subject", "What is it about?", ":", 120, false));
        next = window.add(new QLabel("next"));
        next->setFocusPolicy(Qt::StrongFocus);
        text = row->detailTextView();
        // The text view is focused and then typed into, so every test starts with "hello" in it.
        window.show(text);
        QTest::keyClicks(text, "hello");
    }

    Window window;
    TitleTextView* row = nullptr;
    QLabel* next = nullptr;
    CustomTextView* text = nullptr;
};

TEST_F(TextViewTest, ControlAWinsOverTheWindowsShortcutAndSelectsAll) {
    // A Ctrl+A shortcut on the window competes with the text view. The view must select all and
    // the shortcut must never fire.
    QShortcut windowShortcut(QKeySequence("Ctrl+A"), &window.widget);
    QSignalSpy stolen(&windowShortcut, &QShortcut::activated);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->textCursor().selectedText(), "hello");
    EXPECT_EQ(stolen.count(), 0);
}

// One Ctrl+Z removes all of the typed "hello" and Ctrl+Shift+Z restores it. Adding Alt, or sending
// a key release, is not a key equivalent: performKeyEquivalent() returns false.
TEST_F(TextViewTest, UndoAndRedoButNotWithAltAdded) {
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), "");
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text->toPlainText(), "hello");

    const QKeyEvent withAlt(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(text->performKeyEquivalent(withAlt));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    // Checks only the prefix, so whatever Ctrl+Alt+Z leaves after "hello" doesn't matter, only
    // that the text was not undone.
    EXPECT_TRUE(text->toPlainText().startsWith("hello")) << "not undone";
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(text->performKeyEquivalent(release));
}

TEST_F(TextViewTest, CutAndPasteGoThroughTheClipboard) {
    // Ctrl+A then Ctrl+X empties the view. Pasting twice gives "hellohello", which shows the cut
    // text stayed on the clipboard.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), "");
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), "hellohello");
}

// A plain Return inserts nothing, but Alt+Return adds a line break. Tab inserts nothing and moves
// the focus to the next widget.
TEST_F(TextViewTest, AFieldEditorPassesTabAndReturnOn) {
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(text->toPlainText(), "hello");
    QTest::keyClick(text, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(text->toPlainText(), "hello\n");
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_EQ(text->toPlainText(), "hello\n");
    EXPECT_TRUE(next->hasFocus());
}

TEST_F(TextViewTest, RowShowsTitlePlaceholderAndGrowsWithItsText) {
    // The separator ":" is added to the title, the title is held at width 120, and the accessible
    // name is the bare title.
    EXPECT_EQ(row->titleLabel()->text(), "Subject:");
    EXPECT_EQ(row->titleLabel()->width(), 120);
    EXPECT_EQ(text->accessibleName(), "Subject");
    ASSERT_TRUE(text->placeholderAttributedString());
    EXPECT_EQ(text->placeholderText(), "What is it about?");
    // With no scroll view asked for, scrollView() is null. With true, it is the text view itself.
    EXPECT_EQ(row->scrollView(), nullptr);
    const int oneLine = text->height();
    QTest::keyClick(text, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(text, "second line");
    // A second line makes the text view taller than one line.
    EXPECT_GT(text->height(), oneLine);

    TitleTextView scrollable("Description", "", ":", 120, true);
    EXPECT_EQ(scrollable.scrollView(), scrollable.detailTextView());
}

TEST_F(TextViewTest, PlaceholderFollowsThePaletteOfATheme) {
    // Reads the placeholder's foreground colour at position 0. A missing attribute gives an
    // invalid QColor, which then fails the comparison.
    const auto placeholderColor = [&] {
        const auto color =
            text->placeholderAttributedString()->attribute(TextAttribute::foregroundColor, 0);
        return color ? std::get<QColor>(*color) : QColor();
    };
    QPalette dark = row->palette();
    dark.setColor(QPalette::PlaceholderText, QColor(0x80, 0x90, 0xa0));
    window.widget.setPalette(dark);  // reaches the row as a palette change, as a theme does
    EXPECT_EQ(placeholderColor(), QColor(0x80, 0x90, 0xa0));
    EXPECT_EQ(text->placeholderText(), "What is it about?");
}

TEST(TitleDetailView, TitleWidthZeroLeavesTheWidthToTheRow) {
    // A title width of 0 leaves the title label's maximum width unbounded. The detail label shows
    // plain text, and right alignment reaches the title.
    TitleDetailView free("Version", "1.2", ":", 0, 8, TextAlignment::right);
    EXPECT_EQ(free.titleLabel()->text(), "Version:");
    EXPECT_EQ(free.titleLabel()->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(free.detailLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(free.titleLabel()->alignment() & Qt::AlignRight);

    TitleDetailView fixed("Version", "<b>1.2</b>", "", 150, 8, TextAlignment::left);
    // A non-zero title width fixes both the minimum and the maximum width.
    EXPECT_EQ(fixed.titleLabel()->maximumWidth(), 150);
    EXPECT_EQ(fixed.titleLabel()->minimumWidth(), 150);
}

TEST(SettingCheckBox, IsOnAtFirstAndStoresEveryUserChange) {
    Window window;
    SettingCheckBox* box = window.add(makeSettingCheckBox("Share debug logs"));
    // Checked at first, yet setting() holds nothing until the user changes the box.
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->setting());
    EXPECT_EQ(box->font().pixelSize(), 14);
    window.show(box);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->setting(), false);
    // Clicking 4 pixels from the left edge, at half height, toggles it back on, and the new state
    // is stored.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    EXPECT_EQ(box->setting(), true);
    box->saveSetting(nullptr);
    // saveSetting() with no sender stores false.
    EXPECT_EQ(box->setting(), false) << "no sender stores false, never none";
}

TEST(PlusMinusButton, ReportsTheSegmentAndHonoursMinusEnabled) {
    PlusMinusButton control;
    // The segments are found by object name, so renaming them breaks this test.
    QToolButton* plus = control.findChild<QToolButton*>("plusSegment");
    QToolButton* minus = control.findChild<QToolButton*>("minusSegment");
    ASSERT_TRUE(plus && minus);
    EXPECT_EQ(minus->accessibleName(), "Remove");
    minus->click();  // no onClick: nothing happens

    std::vector<PlusMinusButton::ActionType> pressed;
    control.setOnClick([&](PlusMinusButton::ActionType type) { pressed.push_back(type); });
    plus->click();
    minus->click();
    control.setMinusEnabled(false);
    EXPECT_FALSE(control.minusEnabled());
    // Clicked after setMinusEnabled(false), so it is not reported. Only the plus and the earlier
    // minus are in the list.
    minus->click();
    EXPECT_EQ(pressed,
              (std::vector{PlusMinusButton::ActionType::plus, PlusMinusButton::ActionType::minus}));
    EXPECT_FALSE(plus->isCheckable()) << "momentary";
}

TEST(CustomTableHeaderCell, DrawsTitlesInsideItsInsets) {
    QStandardItemModel model(1, 1);
    model.setHorizontalHeaderLabels({"Devices"});
    CustomTableHeaderCell header;
    header.setModel(&model);
    const QRect section(0, 0, 200, 24);
    // The title's rectangle with no insets. The insets must then shrink it by exactly 16 on each
    // side.
    const QRect plain = header.titleRect(section);
    header.setTextInsets(QMargins(16, 0, 16, 0));
    EXPECT_EQ(header.titleRect(section), plain.adjusted(16, 0, -16, 0));

    header.resize(200, 24);
    header.resizeSection(0, 200);
    const QImage painted = header.grab().toImage();
    // Text is whatever differs from the empty end of the same pixel row.
    int firstInk = -1;
    // Scans columns 4 to 149. The first column with any pixel that differs from column 150 in the
    // same row counts as the title's first ink. Column 150 is taken as empty background.
    for (int x = 4; x < 150 && firstInk < 0; ++x)
        for (int y = 4; y < painted.height() - 4; ++y)
            if (painted.pixelColor(x, y) != painted.pixelColor(150, y)) {
                firstInk = x;
                break;
            }
    // The ink must start after the 16-pixel inset, and within 30 pixels of the plain left edge,
    // which shows the title was drawn at all.
    EXPECT_GE(firstInk, plain.left() + 16);
    EXPECT_LT(firstInk, plain.left() + 30) << "the title is drawn";
}

TEST(AddSeparator, IsOnePixelHighAndEndsTheInsetShortOfBothEdges) {
    QWidget pane;
    auto* stack = new QVBoxLayout(&pane);
    stack->setContentsMargins(0, 0, 0, 0);
    QWidget* separator = addSeparator(*stack, 16);
    pane.resize(300, 50);
    pane.show();
    // activate() lays the pane out at once, so the separator's geometry can be read without
    // waiting for events.
    stack->activate();
    EXPECT_EQ(separator->height(), 1);
    EXPECT_EQ(separator->mapTo(&pane, QPoint(0, 0)).x(), 16);
    // In a 300-pixel pane with inset 16, the separator starts at x 16 and is 300 - 2*16 = 268
    // wide.
    EXPECT_EQ(separator->width(), 300 - 32);
}

TEST(ToggleSwitch, TogglesByClickAndSpaceAndTellsScreenReaders) {
    Window window;
    auto* toggle = window.add(new ToggleSwitch);
    toggle->setAccessibleName("Protection");
    toggle->setTintColor(StyleColors::blue());
    // The switch's preferred size is 77 by 48.
    EXPECT_EQ(toggle->sizeHint(), QSize(77, 48));
    QSignalSpy clicked(toggle, &ToggleSwitch::clicked);
    window.show(toggle);

    // Space turns it on. The accessible interface then reports the name set above, and the switch
    // as checkable and checked.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Protection");
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);

    // A mouse click turns it off. The second clicked signal carries false.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).toBool(), false);
    // On, the pill shows the tint.
    toggle->setChecked(true);
    // When on, pixel (12, 24) is exactly the tint colour.
    EXPECT_EQ(toggle->grab().toImage().pixelColor(12, 24), StyleColors::blue());
}

// The controller takes ownership of the view. The view is deleted with the controller whether it
// was only reached through contentView() or shown through view(); QPointer turns null once it is
// deleted.
TEST(CustomViewController, ShowsItsViewAndFreesItEvenWhenNeverShown) {
    auto view = std::make_unique<QLabel>("page");
    QPointer<QWidget> watched = view.get();
    {
        CustomViewController controller(std::move(view));
        EXPECT_EQ(controller.contentView(), watched);
    }
    EXPECT_TRUE(watched.isNull());

    auto shown = std::make_unique<QLabel>("page");
    watched = shown.get();
    {
        CustomViewController controller(std::move(shown));
        EXPECT_EQ(controller.view(), watched);
    }
    EXPECT_TRUE(watched.isNull());
}

}  // namespace

namespace {

// Runs every press or toggle action that assistive technologies are offered for `control`,
// through Qt's accessibility interface; true when each was a click (its clicked signal
// came, at once or from Qt's animated press).
::testing::AssertionResult accessibleActionsClick(QAbstractButton* control) {
    // A control with no accessibility interface, or one without actions, fails at once.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    if (!accessible || !accessible->actionInterface())
        return ::testing::AssertionFailure() << "no accessible actions";
    QAccessibleActionInterface* actions = accessible->actionInterface();
    int clicking = 0;
    // Only press and toggle actions are tried; other action names are skipped.
    for (const QString& name : actions->actionNames()) {
        if (name != QAccessibleActionInterface::pressAction() &&
            name != QAccessibleActionInterface::toggleAction())
            continue;
        ++clicking;
        QSignalSpy clicked(control, &QAbstractButton::clicked);
        const bool wasChecked = control->isChecked();
        actions->doAction(name);
        // Waits up to 2 seconds because an animated press emits clicked later. Each action must
        // give exactly one click, with a new spy for every action.
        if (!processEventsUntil([&] { return clicked.count() == 1; }, std::chrono::seconds(2)))
            return ::testing::AssertionFailure() << '"' << name.toStdString() << "\" did not click";
        // A checkable control must also have changed its checked state.
        if (control->isCheckable() && control->isChecked() == wasChecked)
            return ::testing::AssertionFailure()
                   << '"' << name.toStdString() << "\" did not change the state";
    }
    // Fails a control that offers neither action.
    if (clicking == 0) return ::testing::AssertionFailure() << "no press or toggle action";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(AccessibleActions, EveryControlOfTheKitIsClickedByItsAction) {
    Window window;
    // The check box and the plus-minus control are kept by name: the check box is checked after
    // the loop, and the two segments are separate cases.
    PlusMinusButton* plusMinus = window.add(new PlusMinusButton);
    SettingCheckBox* box = window.add(makeSettingCheckBox("Share debug logs"));
    struct Case {
        const char* name;
        QAbstractButton* control;
    } cases[] = {
        {"ToggleSwitch", window.add(new ToggleSwitch)},
        {"SettingCheckBox", box},
        {"GradientButton",
         window.add(GradientButton::makeGradientButton("Accept", Qt::red, Qt::blue, 75))},
        {"TransparentButton", window.add(TransparentButton::makeTransparentButton("Back"))},
        {"PlusMinusButton plus", plusMinus->segment(0)},
        {"PlusMinusButton minus", plusMinus->segment(1)},
    };
    // Shown once, with the first control focused; every case runs in this active window.
    window.show(cases[0].control);
    for (const Case& c : cases) {
        EXPECT_TRUE(accessibleActionsClick(c.control)) << c.name;
        if (c.control->isCheckable()) {
            // A checkable control is acted on twice, so it ends in its starting state.
            EXPECT_TRUE(accessibleActionsClick(c.control)) << c.name << ", back again";
        }
    }
    // The box starts checked; the two actions turn it off, then on, storing each change, so the
    // last stored value is true.
    EXPECT_EQ(box->setting(), true) << "the check box saved both changes";

    // A disabled control offers no action that clicks, and is not clicked.
    auto* disabled = window.add(new ToggleSwitch);
    // Disabled: no toggle action is listed, and calling it anyway neither clicks nor checks the
    // switch.
    disabled->setEnabled(false);
    QSignalSpy clicked(disabled, &QAbstractButton::clicked);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(disabled);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(disabled->isChecked());
}
