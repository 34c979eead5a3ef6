/*
 * Tests the popover and its presenter. They cover wrapping content in a container controller,
 * placing the popover below a status item or an anchor rectangle, flipping the arrow near the
 * bottom and falling back to a screen corner when the tray reports no usable icon place. They also
 * cover which tray activations open the popover, the theme greys and the lifetime of the
 * presenter's theme observer. The fixture pairs a fresh presenter and popover with fixed-size
 * content, and TrayReportedStatusItem lets a test dictate the icon geometry the tray reports.
 */
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/PopoverContentViewController.h"
#include "Common/UI/PopoverPresenter.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"
#include "Platform/ViewController.h"
#include "TestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "qt-test-support/ProcessEventsUntil.h"

namespace {

// Fixed-size content makes the popover's size predictable: 275×315 content gives a popover of 275
// × (315 + kArrowHeight).
class SizedViewController final : public ViewController {
  public:
    explicit SizedViewController(QSize size) : size_(size) {}

  protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(size_);
        return view;
    }

  private:
    QSize size_;
};

// A tray that reports the icon's geometry as the test sets it: at login some trays report
// the icon at the screen's origin until it is embedded.
class TrayReportedStatusItem final : public StatusItem {
  public:
    QRect reported;

  protected:
    // Returns whatever the test stored last. A default-constructed rectangle is null, which counts
    // as not knowing the icon's place.
    QRect reportedIconGeometry() const override { return reported; }
};

class PopoverTest : public testing::Test {
  protected:
    void TearDown() override { qputenv(SystemAppearance::kOverrideVariable, "light"); }

    // Colour in the middle of the popover's body, as painted.
    static QColor bodyColour(Popover& popover) {
        // Samples the centre pixel, which lies in the body away from the arrow and the rounded
        // corners.
        return popover.grab().toImage().pixelColor(popover.width() / 2, popover.height() / 2);
    }

    std::shared_ptr<PopoverPresenter> presenter =
        PopoverPresenter::create(std::make_shared<Popover>());
    std::shared_ptr<ViewController> content =
        std::make_shared<SizedViewController>(QSize(275, 315));
};

TEST_F(PopoverTest, WrapsContentAndShowsBelowTheStatusItem) {
    presenter->setContentViewController(content);
    EXPECT_EQ(presenter->viewController(), content);
    Popover& popover = presenter->popover();
    EXPECT_EQ(popover.size(), QSize(275, 315 + Popover::kArrowHeight));
    auto container =
        std::dynamic_pointer_cast<PopoverContentViewController>(popover.contentViewController());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->contentViewController(), content);
    // The content view is reparented into the container's view, while the content controller
    // itself stays the one that was set.
    EXPECT_EQ(content->view()->parentWidget(), container->view());

    StatusItem item;
    presenter->showBelowStatusItem(Popover::Behavior::transient, &item);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popover.behavior(), Popover::Behavior::transient);
    const QRect anchor = item.anchorRect();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(popover.frameGeometry())) << "kept on screen";
    // The below-the-icon check only holds when the arrow is on top. With a tray at the bottom the
    // popover flips above the icon instead.
    if (popover.arrowEdge() == Popover::ArrowEdge::top) {
        EXPECT_GT(popover.y(), anchor.bottom());
    }

    presenter->close();
    EXPECT_FALSE(popover.isShown());
}

TEST_F(PopoverTest, AnIconNotYetPlacedGivesTheFallbackAndThePopoverMovesUnderItOnceItIs) {
    presenter->setContentViewController(content);
    Popover& popover = presenter->popover();
    TrayReportedStatusItem item;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Never clicked: the top right corner of the screen's available area.
    const QRect fallback(screen.right(), screen.top(), 1, 1);
    // An icon reported at the origin, a null rectangle and a zero-width rectangle all count as an
    // unknown place.
    for (const QRect& unknown : {QRect(0, 0, 22, 22), QRect(), QRect(40, 0, 0, 22)}) {
        item.reported = unknown;
        EXPECT_FALSE(item.knowsIconPlace()) << unknown.x() << "," << unknown.y();
        EXPECT_EQ(item.anchorRect(), fallback) << unknown.x() << "," << unknown.y();
    }

    item.reported = QRect(0, 0, 22, 22);
    presenter->showBelowStatusItem(Popover::Behavior::applicationDefined, &item);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.frameGeometry().right(), screen.right()) << "at the fallback place";

    const QRect icon(screen.left() + 300, screen.top(), 22, 22);
    item.reported = icon;
    // Polled because the popover follows the newly reported geometry without being shown again.
    // The tip of the arrow lands on the icon's centre, and the top edge lands just below the icon.
    EXPECT_TRUE(processEventsUntil([&] {
        return popover.x() + popover.arrowX() == icon.center().x();
    })) << "the popover stays where it was shown";
    EXPECT_EQ(popover.y(), icon.bottom() + 1);
    EXPECT_EQ(popover.arrowEdge(), Popover::ArrowEdge::top);
    EXPECT_TRUE(popover.isShown());
}

// What each of the tray's activations does: a click or double click on the icon opens the
// popover; the context-menu and middle clicks do not.
TEST_F(PopoverTest, EachTrayActivationOpensThePopoverOrNot) {
    StatusItem item;
    auto* tray = item.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    int activations = 0;
    QObject::connect(&item, &StatusItem::activated, [&] { ++activations; });
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        const char* name;
        bool opens;
    } cases[] = {
        {QSystemTrayIcon::Trigger, "trigger", true},
        {QSystemTrayIcon::DoubleClick, "double click", true},
        {QSystemTrayIcon::Context, "context", false},
        {QSystemTrayIcon::MiddleClick, "middle", false},
        {QSystemTrayIcon::Unknown, "unknown", false},
    };
    for (const auto& c : cases) {
        const int before = activations;
        // Emitting the tray's own signal stands in for the user's action. Only Trigger and
        // DoubleClick raise activated.
        emit tray->activated(c.reason);
        EXPECT_EQ(activations - before, c.opens ? 1 : 0) << c.name;
    }
}

// A tray that reports no geometry (a StatusNotifierItem host): the user's click opens the
// popover at the pointer, above a panel at the bottom; a show the click did not start
// stays at the fallback place.
TEST_F(PopoverTest, AClickOnAnIconOfUnknownPlaceOpensAtThePointer) {
    presenter->setContentViewController(content);
    Popover& popover = presenter->popover();
    TrayReportedStatusItem item;
    auto* tray = item.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint pointer(screen.left() + 200, screen.bottom() - 2);
    QCursor::setPos(pointer);
    // Without a pointer that can be moved, the expected positions below cannot hold, so the test
    // stops here.
    ASSERT_EQ(QCursor::pos(), pointer) << "this platform cannot place the pointer";
    // The activation happens before the show, so the presenter can take the pointer position from
    // the click.
    emit tray->activated(QSystemTrayIcon::Trigger);

    presenter->showBelowStatusItem(Popover::Behavior::applicationDefined, &item,
                                   PopoverPresenter::Reason::click);
    ASSERT_TRUE(popover.isShown());
    // An icon at an unknown place, clicked near the bottom, opens the popover above the pointer:
    // the arrow is on the bottom edge and the frame ends at pointer.y() - 1.
    EXPECT_EQ(popover.x() + popover.arrowX(), pointer.x());
    EXPECT_EQ(popover.arrowEdge(), Popover::ArrowEdge::bottom);
    EXPECT_EQ(popover.frameGeometry().bottom(), pointer.y() - 1);
    popover.close();

    presenter->showBelowStatusItem(Popover::Behavior::applicationDefined, &item,
                                   PopoverPresenter::Reason::background);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.frameGeometry().right(), screen.right()) << "at the fallback place";
    // A background show uses the fallback anchor (screen right, screen top, 1×1), so the popover's
    // y is the anchor's bottom plus one, which is screen.top() + 1.
    EXPECT_EQ(popover.y(), screen.top() + 1);
}

// A changed screen (a new resolution) places an open popover again.
TEST_F(PopoverTest, AShownPopoverIsPlacedAgainWhenTheScreenChanges) {
    presenter->setContentViewController(content);
    Popover& popover = presenter->popover();
    TrayReportedStatusItem item;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    item.reported = QRect(area.left() + 300, area.top(), 22, 22);
    presenter->showBelowStatusItem(Popover::Behavior::applicationDefined, &item);
    ASSERT_TRUE(popover.isShown());

    // The tray now stands elsewhere on the changed screen.
    item.reported = QRect(area.left() + 100, area.top() + 40, 22, 22);
    // Emitting geometryChanged directly makes the presenter place the popover again, using the
    // geometry the tray reports now.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(popover.x() + popover.arrowX(), item.reported.center().x());
    EXPECT_EQ(popover.y(), item.reported.bottom() + 1);
}

// At login the tray may start after the application: the icon is put up all the same, for
// the tray to take in when it comes.
TEST_F(PopoverTest, TheIconIsPutUpBeforeAnyTrayRuns) {
    StatusItem item;
    // The test only means something without a tray, so it is skipped where one already runs.
    if (item.isTrayAvailable()) GTEST_SKIP() << "a tray runs already";
    item.show();
    EXPECT_FALSE(item.isShown()) << "not without an image";
    item.setImage(QIcon(QPixmap(16, 16)));
    EXPECT_TRUE(item.isShown());
}

TEST_F(PopoverTest, WithoutStatusItemNothingIsShown) {
    // The test relies on no main status item existing. Without one, and with no item passed,
    // showing the popover does nothing.
    ASSERT_EQ(StatusItem::main(), nullptr);
    presenter->setContentViewController(content);
    presenter->showBelowStatusItem(Popover::Behavior::applicationDefined);
    EXPECT_FALSE(presenter->popover().isShown());
}

TEST_F(PopoverTest, ArrowPointsAtTheAnchorAndFlipsNearTheBottom) {
    presenter->setContentViewController(content);
    Popover& popover = presenter->popover();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    const QRect high(screen.left() + 100, screen.top() + 10, 20, 20);
    popover.showRelativeTo(high);
    EXPECT_EQ(popover.arrowEdge(), Popover::ArrowEdge::top);
    // Near the top, the arrow is on top, the popover starts one pixel below the anchor and the
    // arrow's tip sits on the anchor's centre.
    EXPECT_EQ(popover.y(), high.bottom() + 1);
    EXPECT_EQ(popover.x() + popover.arrowX(), high.center().x());

    popover.performClose();
    const QRect low(screen.right() - 5, screen.bottom() - 20, 4, 20);
    popover.showRelativeTo(low);
    EXPECT_EQ(popover.arrowEdge(), Popover::ArrowEdge::bottom);
    // Near the bottom-right corner, the popover flips above the anchor and is pushed left until
    // its right edge meets the screen's right edge.
    EXPECT_EQ(popover.frameGeometry().bottom(), low.top() - 1);
    EXPECT_EQ(popover.frameGeometry().right(), screen.right());
    // The arrow stays inside the rounded body even when the anchor is at the very edge.
    EXPECT_EQ(popover.arrowX(),
              popover.width() - Popover::kCornerRadius - Popover::kArrowWidth / 2);
}

TEST_F(PopoverTest, PaintsTheThemeGreyAndFollowsThemeChanges) {
    presenter->setContentViewController(content);
    Popover& popover = presenter->popover();
    popover.showRelativeTo(QRect(200, 10, 10, 10));
    EXPECT_EQ(bodyColour(popover), QColor(236, 236, 236));
    EXPECT_EQ(popover.appearance(), Popover::Appearance::light);

    qputenv(SystemAppearance::kOverrideVariable, "dark");
    AppearanceManager::shared().themeChanged();
    EXPECT_EQ(popover.appearance(), Popover::Appearance::dark);
    EXPECT_EQ(bodyColour(popover), QColor(56, 56, 56));
    // The arrow is painted in the same grey.
    EXPECT_EQ(popover.grab().toImage().pixelColor(popover.arrowX(), Popover::kArrowHeight - 2),
              QColor(56, 56, 56));
    EXPECT_EQ(popover.frameColor(), QColor(56, 56, 56));
}

TEST_F(PopoverTest, ReplacedContentStaysWithItsController) {
    presenter->setContentViewController(content);
    QWidget* firstView = content->view();
    auto other = std::make_shared<SizedViewController>(QSize(200, 100));
    presenter->setContentViewController(other);
    // The popover takes the new content's size plus the arrow. The old view keeps living with its
    // own controller, only detached from the container.
    EXPECT_EQ(presenter->popover().size(), QSize(200, 100 + Popover::kArrowHeight));
    EXPECT_EQ(content->view(), firstView);  // not destroyed with the old container
    EXPECT_EQ(firstView->parentWidget(), nullptr);
}

int themeObservers() {
    // Counts the connections on themeDidChange; each live presenter accounts for one of them.
    return receiverCount(AppearanceManager::shared(), &AppearanceManager::themeDidChange);
}

TEST_F(PopoverTest, ADroppedPresenterTakesItsThemeObserverAlong) {
    const int observers = themeObservers();
    for (int i = 0; i < 3; ++i) {
        const auto shortLived = PopoverPresenter::create(std::make_shared<Popover>());
        EXPECT_EQ(themeObservers(), observers + 1);
    }
    // Each short-lived presenter's observer goes away with it, so the count is back to where it
    // started.
    EXPECT_EQ(themeObservers(), observers);
}

TEST_F(PopoverTest, DroppedPresenterLeavesAHarmlessObserver) {
    const int observers = themeObservers();
    auto orphan = std::make_shared<Popover>();
    std::weak_ptr<PopoverPresenter> dropped;
    {
        auto shortLived = PopoverPresenter::create(orphan);
        dropped = shortLived;
        EXPECT_EQ(themeObservers(), observers + 1);
    }
    // The observer does not keep its presenter alive: once the last owner leaves the scope, the
    // presenter is destroyed.
    EXPECT_TRUE(dropped.expired()) << "its observer keeps the presenter alive";
    const auto later = PopoverPresenter::create(std::make_shared<Popover>());

    qputenv(SystemAppearance::kOverrideVariable, "dark");
    AppearanceManager::shared().themeChanged();  // the observer finds no presenter
    // The orphaned popover still exists because the test holds it, but without its presenter
    // nothing passes the theme change on to it. The other observers still run, as the checks below
    // show.
    EXPECT_EQ(orphan->appearance(), Popover::Appearance::light);
    // The observers on either side of it still run.
    EXPECT_EQ(presenter->popover().appearance(), Popover::Appearance::dark);
    EXPECT_EQ(later->popover().appearance(), Popover::Appearance::dark);
}

}  // namespace
