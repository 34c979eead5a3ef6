// The device-options sheet as a user meets it: presented over a window, typed into and
// clicked, under the offscreen platform.

#include "Common/Logging/Log.h"
#include "Common/UI/Localization.h"
#include "DevelopmentDaemon.h"
#include "Platform/Sheet.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsViewController.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The named device has a name. The unnamed one has none, so its nickname falls back to its type,
// "ios".
const LoxoDevice kNamedDevice{QStringLiteral("d1"), QStringLiteral("macos"),
                              QStringLiteral("Work laptop"), std::nullopt, true};
const LoxoDevice kUnnamedDevice{QStringLiteral("d2"), QStringLiteral("ios"), std::nullopt,
                                std::nullopt, false};

// The Account tab's part: it presented the sheet and dismisses it when asked.
struct PresentingController final : QObject {
    // Counts the dismissals the sheet asks for.
    int dismissals = 0;
};

class DeviceOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Records the log entries so a test can check what was logged last.
        Log::setLoggers({logger_});
        window_.resize(400, 300);
        window_.show();
    }
    // Leaves no logger behind for later tests.
    void TearDown() override { Log::setLoggers({}); }

    // Presents a sheet for `device` over the window; the sheet owns its controller.
    DeviceOptionsViewController& present(const LoxoDevice& device) {
        const auto controller = DeviceOptionsViewController::make(device);
        // Connected with presenter_ as its context object, so the connection ends when presenter_
        // is destroyed. Each request is counted, then the sheet is dismissed.
        QObject::connect(controller.get(), &DeviceOptionsViewController::dismissViewController,
                         presenter_.get(), [this](DeviceOptionsViewController* sheet) {
                             ++presenter_->dismissals;
                             Sheet::dismiss(*sheet);
                         });
        // The sheet owns its controller, so only a weak_ptr is kept. presented() turns false once
        // the sheet has let the controller go.
        sheet_ = controller;
        Sheet::present(&window_, controller);
        return *controller;
    }
    // Valid only while the sheet is presented, since the weak_ptr is locked and dereferenced
    // without a check.
    DeviceOptionsView& view() { return *sheet_.lock()->mainView(); }
    QLineEdit& nickname() { return *view().nicknameTextField(); }
    QPushButton& button(const char* name) {
        return *view().findChild<QPushButton*>(QString::fromLatin1(name));
    }
    bool presented() {
        const auto sheet = sheet_.lock();
        return sheet && Sheet::isPresented(*sheet);
    }
    QMessageBox* errorAlert() { return window_.findChild<QMessageBox*>("deviceOptionsError"); }

    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
    std::shared_ptr<PresentingController> presenter_ = std::make_shared<PresentingController>();
    QWidget window_;
    std::weak_ptr<DeviceOptionsViewController> sheet_;
};

// The nickname is the device name when there is one, and the type otherwise. The sheet's view is
// 314 by 110.
TEST_F(DeviceOptionsTest, NicknameStartsAsTheDeviceNameOrElseItsType) {
    for (const LoxoDevice& device : {kNamedDevice, kUnnamedDevice}) {
        DeviceOptionsViewModel model(device);
        const QString expected = device.name.value_or(device.type);
        EXPECT_EQ(model.deviceNickname(), expected);
        EXPECT_EQ(model.currentNickname(), expected);
    }
    present(kUnnamedDevice);
    EXPECT_EQ(nickname().text(), QStringLiteral("ios"));
    EXPECT_EQ(view().size(), QSize(314, 110));
}

TEST_F(DeviceOptionsTest, ReturnWithTheNicknameUnchangedDismissesTheSheet) {
    present(kNamedDevice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view().window()));
    EXPECT_TRUE(view().loadingIndicator()->isHidden());

    // Return with the nickname unchanged asks for exactly one dismissal, and no error alert
    // appears.
    QTest::keyClick(&nickname(), Qt::Key_Return);
    EXPECT_EQ(presenter_->dismissals, 1);
    EXPECT_TRUE(processEventsUntil([&] { return !presented(); }));
    EXPECT_EQ(errorAlert(), nullptr);
}

// Saving a changed nickname and removing the device have nothing to send to the daemon:
// the sheet works, then shows the error over itself and stays open, ready again.
TEST_F(DeviceOptionsTest, ChangedNicknameOrRemovalShowsTheErrorAndKeepsTheSheetOpen) {
    // Each action gets a freshly presented sheet. "Desk" replaces the selected nickname before the
    // button is clicked.
    for (const char* action : {"doneButton", "removeButton"}) {
        SCOPED_TRACE(action);
        DeviceOptionsViewController& sheet = present(kNamedDevice);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view().window()));
        nickname().selectAll();
        QTest::keyClicks(&nickname(), QStringLiteral("Desk"));
        EXPECT_EQ(sheet.viewModel()->deviceNickname(), QStringLiteral("Desk"));

        button(action).click();
        // While the request is under way, the field and both buttons are disabled and the loading
        // indicator is visible.
        EXPECT_FALSE(nickname().isEnabled());
        EXPECT_FALSE(button("doneButton").isEnabled());
        EXPECT_FALSE(button("removeButton").isEnabled());
        EXPECT_TRUE(view().loadingIndicator()->isVisible());

        // The error alert appears over the window. The controls are usable again, the sheet stays
        // presented, nothing asked for a dismissal, and the last log entry is an error.
        ASSERT_TRUE(processEventsUntil([&] { return errorAlert() != nullptr; }));
        EXPECT_EQ(errorAlert()->text(),
                  localizedString(QStringLiteral("device-options-unavailable")));
        EXPECT_TRUE(nickname().isEnabled());
        EXPECT_TRUE(button("doneButton").isEnabled());
        EXPECT_TRUE(view().loadingIndicator()->isHidden());
        EXPECT_TRUE(presented());
        EXPECT_EQ(presenter_->dismissals, 0);
        ASSERT_FALSE(logger_->entries.empty());
        EXPECT_EQ(logger_->entries.back().level, LogLevel::error);

        // Deleting the alert makes errorAlert() find nothing, so the next iteration's wait is not
        // met early by this one.
        delete errorAlert();
        Sheet::dismiss(sheet);
        ASSERT_TRUE(processEventsUntil([&] { return !presented(); }));
        // Cleared so the next iteration checks only its own log entry.
        logger_->entries.clear();
    }
}

// Controls are disabled, but a plain container like the group stays enabled. The field inside the
// button is disabled only through its parent, without WA_ForceDisabled, so enabling the button
// enables it again.
TEST(SetEnabledRecursivelyTest, ReachesNestedControlsButNotInsideAControl) {
    QWidget root;
    auto* button = new QPushButton(&root);
    auto* group = new QWidget(&root);
    auto* field = new QLineEdit(group);
    auto* partOfButton = new QLineEdit(button);  // the control's own business

    setEnabledRecursively(&root, false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(group->isEnabled());
    // Disabled with its control, never on its own account.
    EXPECT_FALSE(partOfButton->isEnabled());
    EXPECT_FALSE(partOfButton->testAttribute(Qt::WA_ForceDisabled));

    setEnabledRecursively(&root, true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(partOfButton->isEnabled());
}

// A view reports to one delegate: a later setDelegate() replaces the earlier one, and none
// stops the reports.
TEST(DeviceOptionsViewDelegate, ASecondDelegateReplacesTheFirst) {
    // Both a QObject and a delegate, so one object can be passed in both roles.
    struct Counting final : QObject, DeviceOptionsViewDelegate {
        void didClickDone() override { ++done; }
        void didClickRemove() override { ++removed; }
        int done = 0;
        int removed = 0;
    } first, second;
    DeviceOptionsView view;
    view.setDelegate(&first, &first);
    view.setDelegate(&second, &second);
    emit view.didClickDone();
    emit view.didClickRemove();
    EXPECT_EQ(first.done + first.removed, 0);
    EXPECT_EQ(second.done, 1);
    EXPECT_EQ(second.removed, 1);
    // With a null delegate, the next done signal reaches no one and second's count stays at 1.
    view.setDelegate(nullptr, nullptr);
    emit view.didClickDone();
    EXPECT_EQ(second.done, 1);
}

}  // namespace
