#pragma once

class QAbstractItemView;

// Offers the rows of `view` to assistive technologies as a list of items, each read as its
// text and with one action, press, that activates the row as Return or a double click does.
// Qt's own table cells offer only a selection toggle, which does nothing in a view whose rows
// cannot be selected.
void offerRowsAsActivatableItems(QAbstractItemView& view);
