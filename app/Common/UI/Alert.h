#pragma once

#include <QMessageBox>

// An alert over `parent`'s window, which it blocks until dismissed: `title` is its text and
// its accessible name, `informative` (may be empty) the line below, and "OK" ("okButton")
// its default button, which Escape presses too. Named `objectName`; deleted once closed, when
// the focus goes back to `cause` (by default the control that had the focus when it was
// made). The caller adds any further buttons, then open()s it.
QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& informative,
                       const char* objectName, QWidget* parent, QWidget* cause = nullptr);
