/*
 * Asks the desktop to open the address, and shows a warning alert only when that fails and there
 * is a parent.
 */
#include "Common/UI/LinkOpening.h"

#include "Common/UI/Alert.h"
#include "Common/UI/Localization.h"

#include <QDesktopServices>

void openLink(const QUrl& address, QWidget* parent) {
    if (QDesktopServices::openUrl(address) || !parent) return;
    makeAlert(QMessageBox::Warning, localizedString(QStringLiteral("link-unavailable")),
              address.toString(QUrl::FullyEncoded), "linkAlert", parent)
        ->open();
}
