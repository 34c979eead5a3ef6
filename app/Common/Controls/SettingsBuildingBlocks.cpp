/*
 * Builds settings pieces shared across views: an inset one-pixel separator row added to a box
 * layout, a separator colour blended from the palette, and a preset check box that records its own
 * clicks.
 */
#include "Common/Controls/SettingsBuildingBlocks.h"

#include "Common/Controls/SettingCheckBox.h"
#include "Common/UI/StyleConstants.h"

#include <QBoxLayout>
#include <QPalette>

QWidget* addSeparator(QBoxLayout& stack, qreal inset) {
    auto* separator = new QWidget;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    auto* row = new QHBoxLayout;
    // The inset is rounded to whole pixels: an inset of 19.6 leaves 20 pixels on each side.
    const int margin = qRound(inset);
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(separator);
    stack.addLayout(row);
    return separator;
}

QColor gridColor(const QPalette& palette) {
    // A fixed grey vanishes on one of the looks; a share of the text colour stands off any
    // window colour by the same step.
    constexpr float kTextShare = 0.4f;
    const QColor window = palette.color(QPalette::Window).toRgb();
    const QColor text = palette.color(QPalette::WindowText).toRgb();
    // Each channel moves 40% of the way from the window colour to the text colour: window 1.0 and
    // text 0.0 give 0.6.
    const auto mix = [](float from, float to) { return from + (to - from) * kTextShare; };
    return QColor::fromRgbF(mix(window.redF(), text.redF()), mix(window.greenF(), text.greenF()),
                            mix(window.blueF(), text.blueF()));
}

SettingCheckBox* makeSettingCheckBox(const QString& title, QWidget* parent) {
    auto* box = new SettingCheckBox(title, parent);
    box->setFont(StyleConstants::textFont());
    box->setChecked(true);
    // The box is both the sender and the receiver, so the setting holds its own state after the
    // click; setChecked above emits no clicked, so nothing is stored until the user clicks.
    QObject::connect(box, &SettingCheckBox::clicked, box, [box] { box->saveSetting(box); });
    return box;
}
