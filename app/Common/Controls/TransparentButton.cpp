#include "Common/Controls/TransparentButton.h"

#include "Platform/Images.h"

void TransparentButton::makeBorderless() {
    setFlat(true);
    if (!icon().isNull())
        setIcon(templateImage(icon(), palette().color(QPalette::ButtonText), iconSize()));
    if (!text().isEmpty()) setAccessibleName(text());
}
