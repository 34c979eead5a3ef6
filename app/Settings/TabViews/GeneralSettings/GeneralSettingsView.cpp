/*
 * Builds the General settings tab as one column. At the top is a bordered card of title-value rows
 * about the connection and the device, then the launch-at-login checkbox with its explanation and
 * a hidden label for a refusal, and last a row with the app version and an update button. The
 * value labels are kept in members and start empty. The two clicks leave the view as signals,
 * which setDelegate forwards to a delegate. Colours are set in updateLayer, once after
 * construction and again on every palette or style change, because the card's style sheet holds
 * them as literal values.
 */
#include "Settings/TabViews/GeneralSettings/GeneralSettingsView.h"

#include "Common/Controls/BreakingTextLabel.h"
#include "Common/Controls/FocusRing.h"
#include "Common/Controls/SettingsBuildingBlocks.h"
#include "Common/Controls/TitleDetailView.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/ThemeColors.h"
#include "Platform/Fonts.h"
#include "Platform/TextAccessibility.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fits the widest title, "Public IP address:", in the fallback face, which sets it wider
// than the brand face.
constexpr int kTitleWidth = 160;

// Plain text so that a localised string is never read as markup. Both card sections use this same
// 14 pt demibold header.
QLabel* headerLabel(const char* key) {
    auto* label = new QLabel(localizedString(QString::fromLatin1(key)));
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(14, QFont::DemiBold));
    return label;
}

}  // namespace

GeneralSettingsView::GeneralSettingsView(QWidget* parent) : SettingsTabView(parent) {
    setObjectName(QStringLiteral("generalSettingsView"));
    QVBoxLayout* stack = makeMainStack();
    addConnectivityCard(*stack);
    addLaunchAtLoginSection(*stack);
    addVersionRow(*stack);
    // The stretch keeps the sections at the top when the tab is taller than they need.
    stack->addStretch();
    // Runs last because it needs the card and the secondary texts created above.
    updateLayer();
}

// Builds one title-value row, with the title right-aligned in a column kTitleWidth wide, then ": "
// and an empty value. The row is named after the value label with "Row" appended, e.g.
// connectionValueLabelRow.
QLabel* GeneralSettingsView::addRow(QVBoxLayout& stack, const char* key, const char* objectName) {
    const QString title = localizedString(QString::fromLatin1(key));
    auto* row =
        new TitleDetailView(title, {}, QStringLiteral(": "), kTitleWidth, 8, TextAlignment::right);
    row->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Row"));
    stack.addWidget(row);
    // Named by its own text, empty too: the row's title labels it for assistive
    // technologies. Tab reaches it, and the keyboard selects and copies it.
    QLabel* value = row->detailLabel();
    value->setObjectName(QString::fromLatin1(objectName));
    readAsShownText(*value);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(*value);
    return value;
}

void GeneralSettingsView::addConnectivityCard(QVBoxLayout& stack) {
    innerContentView_ = new QWidget;
    innerContentView_->setObjectName(QStringLiteral("connectivityCard"));
    // Without this attribute a plain QWidget does not paint the background and border that its
    // style sheet sets.
    innerContentView_->setAttribute(Qt::WA_StyledBackground);
    auto* card = new QVBoxLayout(innerContentView_);
    card->setContentsMargins(16, 8, 16, 8);
    card->setSpacing(8);
    card->addWidget(headerLabel("connectivity-information"));
    connectionValueLabel_ = addRow(*card, "connection", "connectionValueLabel");
    protocolValueLabel_ = addRow(*card, "dns-protocol", "protocolValueLabel");
    colocationValueLabel_ = addRow(*card, "colocation-center", "colocationValueLabel");
    // The two separators split the connection rows, the device rows and the identifier row; they
    // are kept in separators_.
    separators_.append(addSeparator(*card, 0));
    card->addWidget(headerLabel("your-device"));
    connectionTypeValueLabel_ = addRow(*card, "connection-type", "connectionTypeValueLabel");
    publicIPValueLabel_ = addRow(*card, "public-ip", "publicIPValueLabel");
    separators_.append(addSeparator(*card, 0));
    idValueLabel_ = addRow(*card, "loxo-id", "idValueLabel");
    stack.addWidget(innerContentView_);
}

void GeneralSettingsView::addLaunchAtLoginSection(QVBoxLayout& stack) {
    const QString title = localizedString(QStringLiteral("launch-at-login"));
    // clicked, unlike toggled, fires only on a user action, so setting the box's state from code
    // does not reach the delegate.
    launchAtLoginCheckBox_ = named(new QCheckBox(title), "launchAtLoginCheckBox", title);
    launchAtLoginCheckBox_->setFont(StyleConstants::textFont());
    connect(launchAtLoginCheckBox_, &QCheckBox::clicked, this,
            &GeneralSettingsView::didClickLaunchAtLogin);
    auto* info = new QLabel(localizedString(QStringLiteral("launch-at-login-info")));
    info->setObjectName(QStringLiteral("launchAtLoginInfo"));
    info->setTextFormat(Qt::PlainText);
    info->setFont(StyleConstants::textFont());
    info->setWordWrap(true);
    secondaryTexts_.append(info);
    // The explanation doubles as the checkbox's accessible description, so assistive technologies
    // read it along with the box.
    launchAtLoginCheckBox_->setAccessibleDescription(info->text());

    // In the text colour of the look, readable in both. The reason is shown whole: a long
    // path in it breaks over lines and never widens the window, which grows as high as the
    // lines need.
    launchAtLoginRefusalLabel_ = new BreakingTextLabel;
    launchAtLoginRefusalLabel_->setObjectName(QStringLiteral("launchAtLoginRefusalLabel"));
    launchAtLoginRefusalLabel_->setFont(StyleConstants::textFont());
    // Stays hidden until a refusal is shown; while hidden it takes no room in the layout.
    launchAtLoginRefusalLabel_->hide();

    auto* section = new QVBoxLayout;
    section->setSpacing(0);
    section->addWidget(launchAtLoginCheckBox_);
    auto* indented = new QVBoxLayout;
    // The 16-pixel left margin sets the explanation and the refusal in from the checkbox above
    // them.
    indented->setContentsMargins(16, 0, 0, 0);
    indented->addWidget(info);
    indented->addWidget(launchAtLoginRefusalLabel_);
    section->addLayout(indented);
    stack.addLayout(section);
}

void GeneralSettingsView::addVersionRow(QVBoxLayout& stack) {
    appVersionLabel_ = new QLabel;  // its text says what it is
    appVersionLabel_->setObjectName(QStringLiteral("appVersionLabel"));
    appVersionLabel_->setTextFormat(Qt::PlainText);
    appVersionLabel_->setFont(StyleConstants::textFont());
    // Listed with the other secondary texts so that updateLayer gives it the secondary colour.
    secondaryTexts_.append(appVersionLabel_);

    const QString title = localizedString(QStringLiteral("about-check-for-updates"));
    checkForUpdatesButton_ = named(new QPushButton(title), "checkForUpdatesButton", title);
    connect(checkForUpdatesButton_, &QPushButton::clicked, this,
            &GeneralSettingsView::didClickCheckForUpdates);
    auto* row = new QHBoxLayout;
    row->addWidget(appVersionLabel_);
    // The stretch pushes the button to the right edge.
    row->addStretch();
    row->addWidget(checkForUpdatesButton_);
    stack.addLayout(row);
}

void GeneralSettingsView::setDelegate(GeneralSettingsViewDelegate* delegate,
                                      const QObject* context) {
    // Each of the two click signals reaches the matching delegate method while `context` lives.
    delegateConnections_.forward(this, delegate, context,
                                 {{&GeneralSettingsView::didClickLaunchAtLogin,
                                   &GeneralSettingsViewDelegate::didClickLaunchAtLogin},
                                  {&GeneralSettingsView::didClickCheckForUpdates,
                                   &GeneralSettingsViewDelegate::didClickCheckForUpdates}});
}

void GeneralSettingsView::changeEvent(QEvent* event) {
    // The base handling runs first. Only palette and style changes rebuild the colours, because
    // the sheet holds them as fixed values.
    SettingsTabView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateLayer();
}

void GeneralSettingsView::updateLayer() {
    const QColor grid = gridColor(palette());
    // White at alpha 8 of 255 (about 3%) in dark mode and 51 (20%) in light mode; HexArgb writes
    // these as #08ffffff and #33ffffff.
    const QColor background(255, 255, 255, AppearanceManager::isDarkMode() ? 8 : 51);
    // The card's sheet colours its separators and texts too: a palette given to a widget below
    // a style sheet is put back to an older one each time the sheet is applied again, and the
    // look's palette no longer reaches the widgets below a sheet.
    innerContentView_->setStyleSheet(
        QStringLiteral("#connectivityCard { background-color: %1; border: 1px solid %2; "
                       "border-radius: 4px; } #connectivityCard #separator { background-color: "
                       "%2; border: none; } #connectivityCard QLabel { color: %3; }")
            .arg(background.name(QColor::HexArgb), grid.name(),
                 palette().color(QPalette::WindowText).name()));
    // These labels sit outside the card's sheet, so a palette still reaches them; each gets the
    // theme's secondary colour for its text.
    for (QLabel* label : secondaryTexts_) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, themeSecondaryTextColor());
        label->setPalette(secondary);
    }
}
