#include "Platform/AccessibleFactories.h"

#include <QSet>
#include <QVariant>

void markForAccessibleFactory(QObject& object, const char* mark,
                              QAccessible::InterfaceFactory factory) {
    static QSet<QAccessible::InterfaceFactory> installed;
    if (!installed.contains(factory)) {
        installed.insert(factory);
        QAccessible::installFactory(factory);
    }
    object.setProperty(mark, true);
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&object)));
}
