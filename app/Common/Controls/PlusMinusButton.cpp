/*
 * Builds two tool buttons side by side with no gap, add first and remove second. Each click is
 * turned into a plus or minus report through the onClick callback. The segment index links
 * everything: kSegments, segments_ and segmentedControlAction all take 0 as add and 1 as remove.
 */
#include "Common/Controls/PlusMinusButton.h"

#include "Platform/Images.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

struct Segment {
    const char* image;
    const char* objectName;
    const char* accessibleName;
};

// Keep this order: setPlusEnabled, setMinusEnabled and segmentedControlAction all pick a segment
// by its position, 0 for add and 1 for remove.
constexpr std::array<Segment, 2> kSegments{{
    {"add", "plusSegment", "Add"},
    {"remove", "minusSegment", "Remove"},
}};

}  // namespace

PlusMinusButton::PlusMinusButton(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int index = 0; index < 2; ++index) {
        const Segment& segment = kSegments[index];
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(segment.objectName));
        button->setAccessibleName(QLatin1String(segment.accessibleName));
        // The icon is made once, at construction, from the palette's button-text colour at that
        // moment.
        button->setIcon(templateImage(imageNamed(QLatin1String(segment.image)),
                                      palette().color(QPalette::ButtonText), QSize(16, 16)));
        // StrongFocus lets keyboard users reach each segment with Tab as well as by click.
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QToolButton::clicked, this,
                [this, index] { segmentedControlAction(index); });
        layout->addWidget(button);
        segments_[index] = button;
    }
}

void PlusMinusButton::setPlusEnabled(bool enabled) {
    plusEnabled_ = enabled;
    // A disabled button emits no clicks, so a disabled add segment never reaches onClick.
    segments_[0]->setEnabled(enabled);
}

void PlusMinusButton::setMinusEnabled(bool enabled) {
    minusEnabled_ = enabled;
    segments_[1]->setEnabled(enabled);
}

void PlusMinusButton::segmentedControlAction(int selectedSegment) {
    if (onClick_) onClick_(selectedSegment == 0 ? ActionType::plus : ActionType::minus);
}
