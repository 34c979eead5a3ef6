#include "Common/Controls/TransparentButton.h"

#include "Common/Controls/FocusRing.h"
#include "Platform/Images.h"

void TransparentButton::makeBorderless() {
    setFlat(true);
    FocusRing::attach(*this);  // a flat button draws no focus of its own
    if (!icon().isNull())
        setIcon(templateImage(icon(), palette().color(QPalette::ButtonText), iconSize()));
    if (!text().isEmpty()) setAccessibleName(text());
}
