#pragma once

#include <QUrl>

class QWidget;

// Opens `address` in the user's program for links. Where there is none, nothing would
// start: the user is told in a warning alert over `parent`'s window ("linkAlert"), with
// the address to open by hand. Main thread only.
void openLink(const QUrl& address, QWidget* parent);
