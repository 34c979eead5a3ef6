#include "Platform/ThemePalette.h"

namespace ThemePalette {

namespace {

// Shared by both dark palettes: the fields that text is typed into.
constexpr int kDarkBase = 30;

}  // namespace

QPalette popover(bool dark) {
    if (!dark) return QPalette(grey(kLight.background));
    QPalette palette(grey(kDark.background));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Base, grey(kDarkBase));
    return palette;
}

QPalette darkWindow() {
    // The light look's background grey is the dark look's text.
    QPalette palette(grey(kLight.background), grey(50));
    palette.setColor(QPalette::Base, grey(kDarkBase));
    palette.setColor(QPalette::AlternateBase, grey(44));
    palette.setColor(QPalette::Button, grey(64));
    palette.setColor(QPalette::Mid, grey(90));
    palette.setColor(QPalette::PlaceholderText, grey(140));
    palette.setColor(QPalette::Link, link(true));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey(120));
    return palette;
}

}  // namespace ThemePalette
