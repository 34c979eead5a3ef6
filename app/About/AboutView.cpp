/*
 * Builds the About window's content from top to bottom: the logo, a read-only acknowledgements
 * text, two underlined link buttons, and a footer with the update check, the version and the
 * notice. The constructor lays out the pieces built by the three make helpers and keeps the
 * acknowledgements view and the version label for the accessors. Colours follow the theme in two
 * ways: footer labels recolour through a theme observer, while the link buttons and the
 * acknowledgements keep the look that was current when they were built.
 */
#include "About/AboutView.h"

#include "BuildInfo.h"
#include "Common/Controls/FocusRing.h"
#include "Common/Model/LegalLinks.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/LinkOpening.h"
#include "Common/UI/Localization.h"
#include "Common/UI/PopoverContentViewController.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/StyledText.h"
#include "Common/UI/ThemeColors.h"
#include "Platform/Bundle.h"
#include "Platform/ButtonAccessibility.h"
#include "Platform/Fonts.h"
#include "Platform/Images.h"
#include "Settings/SettingsAuxViews.h"
#include "Settings/ShellActions.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace AboutStyle {

// Built once, on the first call, and returned by reference to every caller after that.
const QFont& textFont() {
    static const QFont font = fontNamed(QStringLiteral("Gotham-Book"), 13);
    return font;
}
const QFont& boldFont() {
    return StyleConstants::brandBoldFont();
}
const QFont& smallFont() {
    static const QFont font = fontNamed(QStringLiteral("Gotham-Book"), 12);
    return font;
}

}  // namespace AboutStyle

namespace {

// The names the acknowledgements set in the bold face: their heading and each library.
const QStringList kAcknowledgementHeadings = {
    QStringLiteral("Third party licenses:"), QStringLiteral("Qt"), QStringLiteral("LZ4"),
    QStringLiteral("libsystemd"), QStringLiteral("JSON for Modern C++")};

// A flat, underlined button that opens target; key is looked up for the title, and objectName also
// names the button in its own style-sheet selector.
QPushButton* linkButton(const char* key, const char* objectName, const QUrl& target) {
    const QString title = localizedString(QString::fromLatin1(key));
    auto* button = named(new QPushButton(title), objectName, title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    // White on the dark look; on the light one white would vanish, so the link colour.
    const QColor color = AppearanceManager::isDarkMode()
                             ? QColor(Qt::white)
                             : QApplication::palette().color(QPalette::Link);
    // Scoped to the button itself: an alert it parented would take its look.
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { text-align: left; border: none; "
                                         "color: %2; }")
                              .arg(QLatin1String(objectName), color.name()));
    // The alert belongs to the window, not to the button and its style sheet.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, target] { openLink(target, button->window()); });
    offerAsLink(*button);
    pressOnReturn(*button);
    FocusRing::attach(*button);  // the sheet takes the style's focus frame away
    return button;
}

// A centred label in the text font, coloured with the theme's secondary text colour now and again
// on each theme change reported to the observer registered for it.
QLabel* footerLabel(const QString& text, const char* objectName) {
    auto* label = named(new QLabel, objectName, text);
    setStyledText(*label, StyledText(text, AboutStyle::textFont(), std::nullopt,
                                     TextAlignment::center, 4, 0));
    const auto recolour = [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, themeSecondaryTextColor());
        label->setPalette(palette);
    };
    // Run once here so the label is coloured before any theme change arrives.
    recolour();
    AppearanceManager::shared().addThemeObserver(label, recolour);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

// Both links are paths on the host that LegalLinks supplies.
QUrl AboutView::privacyPolicyURL() {
    return LegalLinks::onWebHost(QStringLiteral("/application/privacypolicy"));
}
QUrl AboutView::termsURL() {
    return LegalLinks::onWebHost(QStringLiteral("/application/terms"));
}

QString AboutView::versionText() {
    const Bundle& bundle = Bundle::main();
    return QStringLiteral("Version: ") + bundle.shortVersion() + QStringLiteral(" (") +
           bundle.buildVersion() + u')';
}

// Stacks the logo, acknowledgements, links and footer from top to bottom with no spacing of its
// own; every gap comes from explicit spacing and margins.
AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, AboutStyle::logoTopInset, 0, AboutStyle::sectionSpacing);
    stack->setSpacing(0);

    const QString organization = QString::fromUtf8(build_info::kOrganizationName);
    auto* logo = named(new QLabel, "logo", organization);
    const QIcon image = imageNamed(QStringLiteral("vantorel-logo"));
    // Without the image, the organization's name stands in as text, in the same fixed-size box.
    if (image.isNull())
        logo->setText(organization);
    else
        logo->setPixmap(image.pixmap(QSize(AboutStyle::logoWidth, AboutStyle::logoHeight)));
    logo->setFixedSize(AboutStyle::logoWidth, AboutStyle::logoHeight);
    stack->addWidget(logo, 0, Qt::AlignHCenter);
    stack->addSpacing(AboutStyle::logoGap);

    auto* acknowledgements = new QVBoxLayout;
    acknowledgements->setContentsMargins(AboutStyle::sideInset, 0, AboutStyle::sideInset, 0);
    acknowledgements->addWidget(makeAcknowledgements());
    // Stretch factor 1: of the fixed window's height, the acknowledgements take what the other
    // sections leave.
    stack->addLayout(acknowledgements, 1);

    auto* links = new QVBoxLayout;
    links->setContentsMargins(AboutStyle::sideInset, 0, AboutStyle::linksTrailingInset, 0);
    links->addWidget(makeLinks());
    stack->addLayout(links);
    stack->addSpacing(AboutStyle::sectionSpacing);
    stack->addWidget(makeFooter());
}

QWidget* AboutView::makeAcknowledgements() {
    acknowledgements_ =
        named(new QTextBrowser, "acknowledgements", QStringLiteral("Acknowledgements"));
    // A link clicked in the text is not followed inside the browser.
    acknowledgements_->setOpenLinks(false);
    FocusRing::attach(*acknowledgements_);  // it scrolls by keyboard, and has no frame
    acknowledgements_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without acknowledgements in the bundle, the text reads None.
    StyledText text(Bundle::main().acknowledgements().value_or(QStringLiteral("None")),
                    AboutStyle::smallFont(), std::nullopt, TextAlignment::natural, 0, 0);
    // The heading and the library names are lines of their own.
    qsizetype start = 0;
    // start is each line's offset in the whole text: the line's length plus one for the newline
    // the split removed. For lines Qt then LZ4, Qt covers offsets 0 and 1 and LZ4 starts at 3.
    for (const QString& line : text.string().split(u'\n')) {
        // Trimmed for the match, so surrounding blanks don't hide a heading, but the bold range
        // spans the whole untrimmed line.
        if (kAcknowledgementHeadings.contains(line.trimmed()))
            text.addAttribute(TextAttribute::font, AboutStyle::boldFont(),
                              TextRange{start, line.size()});
        start += line.size() + 1;
    }
    // The theme's grey of the moment the window opens.
    const QColor grey = PopoverContentViewController::themeGrey();
    // The text colour is picked for contrast: a grey with lightness below 128 (of 255) counts as
    // dark and gets white, and any other grey gets black.
    const QColor label = grey.lightness() < 128 ? Qt::white : Qt::black;
    text.addAttribute(TextAttribute::foregroundColor, label, TextRange{0, text.length()});
    text.render(*acknowledgements_->document());
    // Moves the cursor, and with it the view, to the start of the text.
    acknowledgements_->moveCursor(QTextCursor::Start);
    QPalette palette = acknowledgements_->palette();
    // Base is the background the browser paints under its text, so the grey fills it.
    palette.setColor(QPalette::Base, grey);
    acknowledgements_->setPalette(palette);
    return acknowledgements_;
}

QWidget* AboutView::makeLinks() {
    auto* links = new QWidget;
    auto* stack = new QVBoxLayout(links);
    stack->setContentsMargins(0, 0, 0, 0);
    // Each button is left-aligned at its own width rather than stretched across the column.
    stack->addWidget(linkButton("about-privacy-policy-link", "privacyButton", privacyPolicyURL()),
                     0, Qt::AlignLeft);
    stack->addWidget(linkButton("about-tos-link", "tosButton", termsURL()), 0, Qt::AlignLeft);
    return links;
}

QWidget* AboutView::makeFooter() {
    auto* footer = new QWidget;
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(AboutStyle::footerSpacing);
    const QString check = localizedString(QStringLiteral("about-check-for-updates"));
    auto* button = named(new QPushButton(check), "checkForUpdatesButton", check);
    // The click goes out through ShellActions rather than to an updater held by this view.
    connect(button, &QPushButton::clicked, this, [] { ShellActions::checkForUpdates(); });
    stack->addWidget(button, 0, Qt::AlignHCenter);
    versionLabel_ = footerLabel(versionText(), "versionLabel");
    stack->addWidget(versionLabel_);
    stack->addSpacing(AboutStyle::sectionSpacing - AboutStyle::footerSpacing);
    stack->addWidget(
        footerLabel(localizedString(QStringLiteral("about-copyright")), "noticeLabel"));
    return footer;
}
