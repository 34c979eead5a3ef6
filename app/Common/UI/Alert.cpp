#include "Common/UI/Alert.h"

#include <QPushButton>

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& informative,
                       const char* objectName, QWidget* parent) {
    auto* alert = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    alert->setObjectName(QString::fromLatin1(objectName));
    alert->setAccessibleName(title);
    alert->setInformativeText(informative);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    alert->setDefaultButton(ok);
    return alert;
}
