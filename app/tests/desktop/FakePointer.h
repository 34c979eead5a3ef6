#pragma once

#include <QPoint>

// The user's hand on the mouse, through the X server's test extension: the press and
// release reach whichever window is under the pointer, as a real click does, and every
// client that watches the pointer hears of them.
void clickAt(QPoint globalPosition);
