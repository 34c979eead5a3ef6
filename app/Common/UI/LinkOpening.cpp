#include "Common/UI/LinkOpening.h"

#include "Common/UI/Localization.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

void openLink(const QUrl& address, QWidget* parent) {
    if (QDesktopServices::openUrl(address) || !parent) return;
    const QString title = localizedString(QStringLiteral("link-unavailable"));
    auto* alert =
        new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("linkAlert"));
    alert->setAccessibleName(title);
    alert->setInformativeText(address.toString(QUrl::FullyEncoded));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    alert->setDefaultButton(ok);
    alert->open();
}
