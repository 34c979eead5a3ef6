#pragma once

// Makes every accessible action of a checkable button a click. Qt's own interface offers
// such a button's action as "Toggle", which flips the state without a click: the button's
// action (its clicked signal) never runs, so a screen reader could turn the main switch on
// while nothing was asked of the daemon. A button that is not checkable and shows neither
// title, image nor name is hidden from assistive technologies and offers no action. Call
// once, after the application object is made.
void installClickingButtonAccessibility();
