/*
 * Builds the popover's widget tree once in the constructor: a fixed-height top bar above a content
 * area that takes the rest of the height. The controller fills the labels and logo through the
 * setters. The controls' clicks become this class's signals, and setDelegate() routes those
 * signals to a delegate for as long as a context object lives. Accessibility text is kept in step
 * with what is shown. Each time the status labels change, the switch's description is rebuilt from
 * them. The top bar's icons are tinted again on each palette change.
 */
#include "MainView/MainView.h"

#include "Common/Controls/FocusRing.h"
#include "Common/Controls/ToggleSwitch.h"
#include "Common/Controls/TransparentButton.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/StyledText.h"
#include "Common/UI/ThemeColors.h"
#include "MainView/MainMenuModel.h"
#include "MainView/MainViewMetrics.h"
#include "Platform/Bundle.h"
#include "Platform/ButtonAccessibility.h"
#include "Platform/Images.h"
#include "Platform/MenuAccessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace MainViewMetrics;

// Metrics are in qreal points; widgets take ints, so e.g. the switch width 48 × 1.6 = 76.8 rounds
// to 77.
int px(qreal points) {
    return qRound(points);
}

// The bundle's image at `height`, as wide as its proportions ask.
QPixmap imageOfHeight(const QString& name, qreal height, qreal devicePixelRatio) {
    const QIcon image = imageNamed(name);
    // A missing image yields an empty pixmap, so the label shows nothing rather than failing.
    if (image.isNull()) return {};
    // The 4096 width bound is large enough that only the height limits the size, so a 3:1 image
    // asked for at height 24 comes out 72×24.
    const QSize natural = image.actualSize(QSize(4096, px(height)));
    // Passing the widget's device pixel ratio gives a pixmap sharp on high-density screens.
    return image.pixmap(natural, devicePixelRatio);
}

}  // namespace

MainView::MainView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The top bar must be made first: makeIconButton parents its buttons to topBar_, and
    // tintIcons() below needs both buttons to exist.
    stack->addWidget(makeTopBar());
    // Stretch 1 lets the content area take every pixel the fixed 48-high top bar leaves.
    stack->addWidget(makeMainContentView(), 1);
    tintIcons();
}

// Requires topBar_ to be set already, since the button is its child.
QPushButton* MainView::makeIconButton(const char* objectName, const QString& accessibleName) {
    auto* button = new QPushButton(topBar_);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFlat(true);
    // Button and icon are both iconSize square (24×24), so the flat button is exactly its icon.
    button->setFixedSize(px(iconSize), px(iconSize));
    button->setIconSize(QSize(px(iconSize), px(iconSize)));
    button->setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(*button);  // a flat button draws no focus of its own
    pressOnReturn(*button);
    return button;
}

QWidget* MainView::makeTopBar() {
    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("topBar"));
    topBar_->setFixedHeight(px(topBarHeight));

    auto* claim = new QLabel(topBar_);
    claim->setObjectName(QStringLiteral("claimImageView"));
    // The claim image carries the application's display name for screen readers, since it shows no
    // text.
    claim->setAccessibleName(Bundle::main().displayName());
    claim->setPixmap(
        imageOfHeight(QStringLiteral("tessaly-nav-claim"), iconSize, devicePixelRatioF()));
    claim->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    claim->setFixedHeight(px(iconSize));

    bugButton_ = makeIconButton("bugButton", QStringLiteral("Report a problem"));
    settingsButton_ = makeIconButton("settingsButton", QStringLiteral("Settings"));
    offerOpenMenuBelow(*settingsButton_);
    connect(bugButton_, &QPushButton::clicked, this, &MainView::bugButtonClicked);
    connect(settingsButton_, &QPushButton::clicked, this, &MainView::settingsButtonClicked);

    auto* bar = new QHBoxLayout(topBar_);
    bar->setContentsMargins(px(inset), 0, px(inset), 0);
    bar->setSpacing(0);
    bar->addWidget(claim, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    // The bug button sits a little higher than the settings button.
    auto* raised = new QVBoxLayout;
    // A bottom margin of 2 inside a vertically centred layout raises the bug button's centre by 1
    // px, that is iconTopOffset.
    raised->setContentsMargins(0, 0, 0, px(2 * iconTopOffset));
    raised->addWidget(bugButton_, 0, Qt::AlignVCenter);
    bar->addLayout(raised);
    // 8 px between the bug and settings buttons; the stretch before them pushes both to the right
    // edge.
    bar->addSpacing(px(iconSpacing));
    bar->addWidget(settingsButton_, 0, Qt::AlignVCenter);
    return topBar_;
}

QWidget* MainView::makeMainContentView() {
    mainContentView_ = new QWidget(this);
    mainContentView_->setObjectName(QStringLiteral("mainContentView"));

    logoImageView_ = new QLabel(mainContentView_);
    logoImageView_->setObjectName(QStringLiteral("logoImageView"));
    logoImageView_->setFixedHeight(px(logoHeight));
    logoImageView_->setAlignment(Qt::AlignCenter);

    mainSwitch_ = new ToggleSwitch(mainContentView_);
    mainSwitch_->setObjectName(QStringLiteral("mainSwitch"));
    mainSwitch_->setAccessibleName(QStringLiteral("Protection"));
    // The switch is 1.6 times as wide as it is high: 77×48.
    mainSwitch_->setFixedSize(px(switchHeight * 1.6), px(switchHeight));
    connect(mainSwitch_, &ToggleSwitch::clicked, this, &MainView::mainSwitchChangedValue);
    pressOnReturn(*mainSwitch_);

    statusTextField_ = new QLabel(mainContentView_);
    statusTextField_->setObjectName(QStringLiteral("statusTextField"));
    statusTextField_->setAlignment(Qt::AlignCenter);

    infoTextField_ = new QLabel(mainContentView_);
    infoTextField_->setObjectName(QStringLiteral("infoTextField"));
    infoTextField_->setAlignment(Qt::AlignCenter);
    infoTextField_->setWordWrap(true);

    // The centre button has no title and no use yet; it stays out of the focus chain.
    auto* centerContainer = new QWidget(mainContentView_);
    centerButton_ = TransparentButton::makeTransparentButton(QString(), centerContainer);
    centerButton_->setObjectName(QStringLiteral("centerButton"));
    centerButton_->setFocusPolicy(Qt::NoFocus);
    connect(centerButton_, &QPushButton::clicked, this, &MainView::centerButtonClicked);
    auto* centerRow = new QHBoxLayout(centerContainer);
    centerRow->setContentsMargins(0, 0, 0, 0);
    centerRow->addWidget(centerButton_, 0, Qt::AlignCenter);
    // Fixing the container to the button's hinted height keeps it from taking a share of the
    // stretches.
    centerContainer->setFixedHeight(centerButton_->sizeHint().height());

    auto* content = new QVBoxLayout(mainContentView_);
    // Margins are 12, 36, 12, 12: the top gets three insets to clear the bar.
    content->setContentsMargins(px(inset), px(3 * inset), px(inset), px(inset));
    content->setSpacing(0);
    // Equal spaces between the items, none above the first or below the last.
    const std::initializer_list<std::pair<QWidget*, Qt::Alignment>> items = {
        {logoImageView_, Qt::Alignment()},   {mainSwitch_, Qt::AlignHCenter},
        {statusTextField_, Qt::Alignment()}, {infoTextField_, Qt::Alignment()},
        {centerContainer, Qt::Alignment()},
    };
    // With five items this adds four stretches of equal factor, so the leftover height is split
    // evenly between them.
    bool first = true;
    for (const auto& [item, alignment] : items) {
        if (!first) content->addStretch(1);
        content->addWidget(item, 0, alignment);
        first = false;
    }
    return mainContentView_;
}

void MainView::setLogoImage(const QString& name) {
    // The name is kept even when no image is found, so logoImageName() reports what was asked for.
    logoImageName_ = name;
    logoImageView_->setPixmap(imageOfHeight(name, logoHeight, devicePixelRatioF()));
}

void MainView::setServiceModeTitle(const QString& title) {
    // The logo is what says which mode is on: it is read as the mode's title in the menu.
    logoImageView_->setAccessibleName(title);
}

void MainView::setStatusTitle(const StyledText& title) {
    // Each setter sets the text shown and the accessible name from the same StyledText.
    setStyledText(*statusTextField_, title);
    statusTextField_->setAccessibleName(title.string());
    describeSwitch();
}

void MainView::setStatusText(const StyledText& text) {
    setStyledText(*infoTextField_, text);
    infoTextField_->setAccessibleName(text.string());
    describeSwitch();
}

void MainView::describeSwitch() {
    // Read with the switch, and again whenever the state it switches changes: a screen
    // reader on the switch hears "PROTECTED" once the daemon connects, however it was asked.
    QStringList parts;
    for (const QLabel* label : {statusTextField_, infoTextField_})
        if (!label->accessibleName().isEmpty()) parts << label->accessibleName().simplified();
    mainSwitch_->setAccessibleDescription(parts.join(QStringLiteral(". ")));
}

void MainView::tintIcons() {
    // The ink is read from the palette now, so calling this again after a palette change picks up
    // the new look.
    const QColor ink = palette().color(QPalette::WindowText);
    const QSize size(px(iconSize), px(iconSize));
    bugButton_->setIcon(templateImage(imageNamed(QStringLiteral("bug-icon")), ink, size));
    settingsButton_->setIcon(templateImage(imageNamed(QStringLiteral("gear")), ink, size));
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Background first, then the bar's grey over it; topBar_ is a direct child, so its geometry is
    // already in this widget's coordinates.
    painter.fillRect(rect(), themeBackgroundGrey());
    painter.fillRect(topBar_->geometry(), themeBarGrey());
}

void MainView::showEvent(QShowEvent* event) {
    // The base class runs before the focus moves to the switch.
    QWidget::showEvent(event);
    // The popover opens on the switch, whatever had the focus when it closed: Space
    // switches protection.
    mainSwitch_->setFocus(Qt::OtherFocusReason);
}

void MainView::changeEvent(QEvent* event) {
    // The icons are tinted again before the base class handles the event.
    if (event->type() == QEvent::PaletteChange) tintIcons();
    QWidget::changeEvent(event);
}

void MainView::setDelegate(MainViewDelegate* delegate, const QObject* context) {
    // Old connections are dropped first, so a null delegate or context leaves nothing connected.
    delegateConnections_.clear();
    if (!delegate || !context) return;
    // Each connection uses `context` as its receiver, so Qt drops it when `context` is destroyed,
    // and the delegate is never called after that.
    delegateConnections_.replace({
        connect(this, &MainView::didToggleSwitch, context,
                [delegate](bool isOn) { delegate->mainViewDidToggleSwitch(isOn); }),
        connect(this, &MainView::didClickCenterButton, context,
                [delegate] { delegate->mainViewDidClickCenterButton(); }),
        connect(this, &MainView::didClickSettings, context,
                [delegate](QPushButton* button) { delegate->mainViewDidClickSettings(button); }),
        connect(this, &MainView::didClickBug, context,
                [delegate] { delegate->mainViewDidClickBug(); }),
    });
}

void MainView::mainSwitchChangedValue() {
    // Reports the switch's checked state as it is when the click arrives.
    emit didToggleSwitch(mainSwitch_->isChecked());
}

void MainView::centerButtonClicked() {
    emit didClickCenterButton();
}

void MainView::settingsButtonClicked() {
    // The button goes with the signal so the delegate can open its menu from it.
    emit didClickSettings(settingsButton_);
}

void MainView::bugButtonClicked() {
    emit didClickBug();
}
