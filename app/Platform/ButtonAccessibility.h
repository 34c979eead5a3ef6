#pragma once

class QAbstractButton;

// Makes every accessible action of a button (tool buttons aside) a click, and reads its
// title without the mnemonic marker. Qt's own interface offers a checkable button's action as
// "Toggle", which flips the state without a click: the button's action (its clicked signal)
// never runs, so a screen reader could turn the main switch on
// while nothing was asked of the daemon. A button that is not checkable and shows neither
// title, image nor name is hidden from assistive technologies and offers no action. Call
// once, after the application object is made.
void installClickingButtonAccessibility();

// Offers `button`, which is drawn as a link, to assistive technologies as a link: the link
// role, named by its title, pressed by a click.
void offerAsLink(QAbstractButton& button);

// Return and Enter press `button` as Space does (Qt leaves them to a dialog's default
// button, and the application's windows are no dialogs).
void pressOnReturn(QAbstractButton& button);
