#pragma once

#include <QAccessible>

// Marks `object` with the dynamic property `mark` for `factory`, which makes the object's
// accessible interface when it finds the mark; installs the factory on its first use. An
// interface Qt made for the object before (setting an accessible name makes one) is
// dropped, so that the next query asks the factory.
void markForAccessibleFactory(QObject& object, const char* mark,
                              QAccessible::InterfaceFactory factory);
