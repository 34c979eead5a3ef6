#pragma once

class QAbstractButton;

// Puts the popup menu that `button` opens in the accessibility tree, below the button: Qt
// leaves popup windows out of the application's tree, so a screen reader would find no item
// of an open menu. The menu must be made as a child of the button. Its items are read with
// their titles and check marks, and their press action does what a click does: the menu
// closes, then the item's action runs.
void offerOpenMenuBelow(QAbstractButton& button);
