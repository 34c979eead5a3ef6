/*
 * exposeAsWindow stores the role as an int property and marks the window for windowFactory. The
 * factory answers only for top-level widgets that carry the mark, and builds a QAccessibleWidget
 * with the stored role.
 */
#include "Platform/WindowAccessibility.h"

#include "Platform/AccessibleFactories.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

// Marks the windows exposed with a role of their own, and holds that role.
constexpr char kExposedAsWindow[] = "exposedAsWindow";
constexpr char kWindowRole[] = "accessibleWindowRole";

QAccessibleInterface* windowFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow() || !widget->property(kExposedAsWindow).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(widget->property(kWindowRole).toInt()));
}

}  // namespace

void exposeAsWindow(QWidget& window, QAccessible::Role role) {
    window.setProperty(kWindowRole, int(role));
    markForAccessibleFactory(window, kExposedAsWindow, windowFactory);
}
