/*
 * Tests for the plain Return key, marks objects so that an installed accessible-interface factory
 * builds their interfaces, and keeps a lazily built set of child interfaces.
 * markForAccessibleFactory installs each factory at most once and drops any interface Qt already
 * cached for the object. AccessibleChildren makes, registers and deletes one interface per child
 * number.
 */
#include "Platform/AccessibleFactories.h"

#include <QKeyEvent>
#include <QSet>
#include <QVariant>

bool isPlainReturn(const QKeyEvent& key) {
    // Masking out only KeypadModifier lets the keypad's Enter count, while Shift, Ctrl or Alt with
    // Return do not.
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void markForAccessibleFactory(QObject& object, const char* mark,
                              QAccessible::InterfaceFactory factory) {
    // Only this set prevents a second installFactory for the same factory; later calls just set
    // the mark.
    static QSet<QAccessible::InterfaceFactory> installed;
    if (!installed.contains(factory)) {
        installed.insert(factory);
        QAccessible::installFactory(factory);
    }
    object.setProperty(mark, true);
    // The query returns, or creates, the cached interface; deleting it by id makes the next query
    // reach the factory.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&object)));
}

AccessibleChildren::~AccessibleChildren() {
    for (const auto& [index, id] : ids_) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* AccessibleChildren::at(int index) {
    auto found = ids_.find(index);
    if (found == ids_.end())
        found = ids_.emplace(index, QAccessible::registerAccessibleInterface(make_(index))).first;
    return QAccessible::accessibleInterface(found->second);
}

int AccessibleChildren::indexOf(const QAccessibleInterface* child, int count) const {
    for (const auto& [index, id] : ids_)
        if (QAccessible::accessibleInterface(id) == child) return index < count ? index : -1;
    return -1;
}
