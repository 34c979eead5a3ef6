/*
 * Drives the onboarding popover with simulated clicks and checks the completion callback, the log
 * lines, the privacy text's parts, fonts and links, its contrast in both appearances, the alert
 * for a link nothing can open, and the bar colour. Each test gets a fresh fixture: a recording
 * logger installed in SetUp, a status item and a new manager. The click helper waits until the
 * page it started from has been destroyed or the popover has closed, because each step builds its
 * page anew. Tests that switch to dark rely on TearDown putting the override variable back to
 * light.
 */
#include "Onboarding/OnboardingManager.h"

#include "Common/Model/LegalLinks.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverPresenter.h"
#include "Common/UI/ThemeColors.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/Views/GuideView.h"
#include "Onboarding/Views/OnboardingBottomButtonBarView.h"
#include "Onboarding/Views/ToSView.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemAppearance.h"

#include "DevelopmentDaemon.h"
#include "NoProgramForLinks.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <cmath>

#include <gtest/gtest.h>

namespace {

class OnboardingTest : public testing::Test {
  protected:
    void SetUp() override {
        // Installed before anything is presented, so messages() holds only this test's log lines.
        logger = std::make_shared<RecordingLogger>();
        Log::setLoggers({logger});
    }
    void TearDown() override {
        Log::setLoggers({});
        // Only the variable is reset; themeChanged is not called here.
        qputenv(SystemAppearance::kOverrideVariable, "light");
    }

    Popover& popover() const { return manager->popoverPresenter()->popover(); }
    // Looks up a popover descendant by object name; null when none exists or it is not a T.
    template <class T = QWidget>
    T* find(const char* name) const {
        return popover().findChild<T*>(QString::fromLatin1(name));
    }
    // Clicks the named button of the page shown and waits until the page has changed.
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_TRUE(button) << name;
        // A button outside the popover's window gets no page to watch, so the wait below ends at
        // once after the click.
        QPointer<QWidget> page = button->window() == &popover() ? currentPage() : nullptr;
        button->click();
        // The old page's QPointer turns null when that page is deleted, which is how a page change
        // is detected; Accept closes the popover instead.
        ASSERT_TRUE(processEventsUntil([&] { return page.isNull() || !popover().isShown(); }))
            << name;
    }
    QWidget* currentPage() const {
        // The guide is preferred; null when neither page is present.
        if (auto* guide = find<GuideView>("guideView")) return guide;
        return find<ToSView>("privacyView");
    }
    std::vector<QString> messages() {
        // Copies under the logger's own mutex and keeps only the message texts, in logged order.
        std::lock_guard lock(logger->mutex);
        std::vector<QString> texts;
        for (const auto& entry : logger->entries) texts.push_back(entry.message);
        return texts;
    }

    std::shared_ptr<RecordingLogger> logger;
    StatusItem statusItem;
    std::shared_ptr<OnboardingManager> manager = OnboardingManager::create();
    int completions = 0;
    // Each call must report success; the count shows the callback ran exactly once.
    OnboardingManager::Completion countCompletions = [this](LogResult result) {
        EXPECT_TRUE(result);
        ++completions;
    };
};

TEST_F(OnboardingTest, ContinueBackContinueAcceptFinishesOnce) {
    manager->presentOnboarding(countCompletions);
    ASSERT_TRUE(popover().isShown());
    EXPECT_EQ(popover().behavior(), Popover::Behavior::applicationDefined);
    QPointer<QWidget> firstGuide = find<GuideView>("guideView");
    ASSERT_TRUE(firstGuide);
    EXPECT_EQ(firstGuide->size(), QSize(332, 405));

    click("continueButton");
    ASSERT_TRUE(find<ToSView>("privacyView"));
    // The QPointer going null proves the first guide was destroyed, not reused.
    EXPECT_TRUE(firstGuide.isNull()) << "pages are made anew";
    click("backButton");
    ASSERT_TRUE(find<GuideView>("guideView"));
    click("continueButton");
    ASSERT_TRUE(popover().isShown()) << "only Accept closes it";
    EXPECT_EQ(completions, 0);

    click("acceptButton");
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(messages(), (std::vector<QString>{"Onboarding started", "Onboarding finished"}));
}

TEST_F(OnboardingTest, PresentingAgainReplacesPageAndCompletionWithoutReopening) {
    // Fails the test if the first completion ever runs after being replaced.
    manager->presentOnboarding([](auto) { FAIL() << "the first completion was replaced"; });
    click("continueButton");
    int hides = 0;
    // Counts closes so the second presentation can be shown not to hide and reopen the popover.
    QObject::connect(&popover(), &Popover::closed, [&] { ++hides; });

    manager->presentOnboarding(countCompletions);
    EXPECT_TRUE(find<GuideView>("guideView"));
    EXPECT_TRUE(popover().isShown());
    EXPECT_EQ(hides, 0);
    click("continueButton");
    click("acceptButton");
    EXPECT_EQ(completions, 1);
}

TEST_F(OnboardingTest, PrivacyTextHasEveryPartAndItsLinks) {
    const StyledText text = ToSView::privacyText();
    for (const char* key : {"privacy_policy_headline_1", "privacy_policy_paragraph_1",
                            "privacy_policy_headline_2", "privacy_policy_paragraph_2",
                            "privacy-policy-data-usage-4", "privacy-policy-about-terms-of-service"})
        EXPECT_TRUE(text.string().contains(localizedString(key))) << key;
    // The lead-in must be set in the medium font at its first character and switch to the text
    // font right after its colon and space.
    const QString leadIn = localizedString("privacy-policy-data-usage-prefix-1") + ": ";
    const qsizetype at = text.string().indexOf(leadIn);
    ASSERT_GE(at, 0);
    EXPECT_EQ(std::get<QFont>(*text.attribute(TextAttribute::font, at)),
              OnboardingStyle::mediumFont());
    EXPECT_EQ(std::get<QFont>(*text.attribute(TextAttribute::font, at + leadIn.size())),
              OnboardingStyle::textFont());

    const std::pair<const char*, QUrl> links[] = {
        {"privacy-policy-about-privacy-policy", LegalLinks::privacyPolicyURL()},
        {"privacy-policy-about-terms-of-service", LegalLinks::termsOfServiceURL()}};
    for (const auto& [key, url] : links) {
        // The link attribute is read at the first character of the last occurrence of the key's
        // text.
        const qsizetype at = text.string().lastIndexOf(localizedString(key));
        ASSERT_GE(at, 0) << key;
        const auto link = text.attribute(TextAttribute::link, at);
        ASSERT_TRUE(link) << key;
        EXPECT_EQ(std::get<QString>(*link), url.toString()) << key;
    }
    EXPECT_EQ(LegalLinks::privacyPolicyURL().path(), "/application/privacypolicy/");
    EXPECT_EQ(LegalLinks::privacyPolicyURL().scheme(), "https");
}

// Contrast ratio of two colours as readers of the screen perceive it (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is linearised, then weighted by how bright it looks.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            // Channel values run 0 to 1; below 0.04045 the curve is linear, above it a 2.4 power.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top, so argument order does not matter; white on black gives
    // (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(OnboardingTest, PrivacyTextReadsInBothLooksAndFollowsAChange) {
    manager->presentOnboarding(countCompletions);
    click("continueButton");
    auto* textView = find<QTextBrowser>("privacyText");
    ASSERT_TRUE(textView);
    // Every piece of the text, links included, against the popover's grey, in the colour
    // it is drawn in: its own, else the view's text colour.
    const auto checkLegible = [&](const char* look) {
        // Read on each call, so after a theme change the new grey is used.
        const QColor background = themeBackgroundGrey();
        int links = 0;
        for (QTextBlock block = textView->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
                const QTextCharFormat format = piece.fragment().charFormat();
                // A fragment without its own foreground is drawn in the view's palette text
                // colour.
                const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush)
                                          ? format.foreground().color()
                                          : textView->palette().color(QPalette::Text);
                if (format.isAnchor()) ++links;
                // 4.5 is the minimum ratio demanded of every fragment, link or not.
                EXPECT_GE(contrast(colour, background), 4.5)
                    << look << ": \"" << piece.fragment().text().left(30).toStdString() << "\" in "
                    << colour.name().toStdString() << " on " << background.name().toStdString();
            }
        }
        // Anchor fragments are counted, so each of the two links must form a single fragment.
        EXPECT_EQ(links, 2) << look;
        // Drawn anew in the new colours, the text stays where the reader was: at the title.
        EXPECT_EQ(textView->verticalScrollBar()->value(), 0) << look;
    };
    checkLegible("light");
    qputenv(SystemAppearance::kOverrideVariable, "dark");
    // Setting the variable alone changes nothing shown; themeChanged makes the views redraw.
    AppearanceManager::shared().themeChanged();
    checkLegible("dark");
    qputenv(SystemAppearance::kOverrideVariable, "light");
    AppearanceManager::shared().themeChanged();
    checkLegible("light again");
}

// Clicks, with the mouse, the link of `textView` that leads to `address`.
void clickLink(QTextBrowser& textView, const QUrl& address) {
    for (QTextBlock block = textView.document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            // Only the first fragment whose anchor target equals the address is clicked.
            if (fragment.charFormat().anchorHref() != address.toString()) continue;
            QTextCursor cursor(textView.document());
            // The middle of the fragment keeps the click inside the link text rather than on its
            // edge.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            textView.setTextCursor(cursor);
            // Scrolls so the cursor's rectangle lies within the viewport before its centre is
            // used.
            textView.ensureCursorVisible();
            const QPoint at = textView.cursorRect(cursor).center();
            // cursorRect gives viewport coordinates, which is why the click goes to the viewport.
            QTest::mouseClick(textView.viewport(), Qt::LeftButton, {}, at);
            return;
        }
    }
    // Reached only when no fragment links to the address.
    ADD_FAILURE() << "no link to " << address.toString().toStdString();
}

TEST_F(OnboardingTest, APrivacyLinkThatNothingCanOpenIsNamedInAnAlert) {
    manager->presentOnboarding(countCompletions);
    click("continueButton");
    auto* textView = find<QTextBrowser>("privacyText");
    ASSERT_TRUE(textView);
    // Held for the whole loop, so both links are clicked while it exists.
    const NoProgramForLinks noProgram;
    for (const QUrl& address : {LegalLinks::privacyPolicyURL(), LegalLinks::termsOfServiceURL()}) {
        clickLink(*textView, address);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            // Assigned inside the wait so the alert found is usable after it.
            return (alert = find<QMessageBox>("linkAlert")) && alert->isVisible();
        })) << address.toString().toStdString()
            << ": nothing told the user";
        EXPECT_EQ(alert->text(), localizedString("link-unavailable"));
        // The alert names the address in its fully encoded form.
        EXPECT_EQ(alert->informativeText(), address.toString(QUrl::FullyEncoded));
        alert->findChild<QPushButton*>("okButton")->click();
        // Waiting until the alert is gone keeps the next link's lookup from finding this one.
        ASSERT_TRUE(processEventsUntil([&] { return !find<QMessageBox>("linkAlert"); }));
    }
    EXPECT_TRUE(popover().isShown()) << "the onboarding stays";
}

TEST_F(OnboardingTest, BarsFollowTheTheme) {
    manager->presentOnboarding(countCompletions);
    const auto barColour = [this] {
        auto* bar = popover().findChild<OnboardingBottomButtonBarView*>();
        // Samples a pixel two from the left edge, halfway down the bar: 229 grey in light, 48 in
        // dark.
        return bar->grab().toImage().pixelColor(2, bar->height() / 2);
    };
    EXPECT_EQ(barColour(), QColor(229, 229, 229));
    qputenv(SystemAppearance::kOverrideVariable, "dark");
    AppearanceManager::shared().themeChanged();
    EXPECT_EQ(barColour(), QColor(48, 48, 48));
}

}  // namespace
