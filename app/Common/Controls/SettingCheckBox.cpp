/*
 * Records the box's state after a click: true only when a sender exists and is checked.
 */
#include "Common/Controls/SettingCheckBox.h"

void SettingCheckBox::saveSetting(QAbstractButton* sender) {
    setting_ = sender && sender->isChecked();
}
