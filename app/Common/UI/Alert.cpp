/*
 * Builds a window-modal message box that deletes itself when closed, whose title is both its
 * window title and its main text. It has a single OK button that is both the default and the
 * escape button. When it finishes, the focus goes back to the recorded widget if it still exists,
 * is enabled and is visible.
 */
#include "Common/UI/Alert.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& informative,
                       const char* objectName, QWidget* parent, QWidget* cause) {
    auto* alert = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    alert->setObjectName(QString::fromLatin1(objectName));
    alert->setAccessibleName(title);
    alert->setInformativeText(informative);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setAttribute(Qt::WA_WindowPropagation);  // in the look of the window it is over
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);  // also beside further buttons
    // Captured before the alert takes the focus. QPointer becomes null if the widget is deleted
    // while the alert is open.
    const QPointer<QWidget> back = cause ? cause : QApplication::focusWidget();
    // The alert is the context object, so the connection ends when the alert is deleted.
    QObject::connect(alert, &QMessageBox::finished, alert, [back] {
        if (back && back->isEnabled() && back->isVisible()) back->setFocus(Qt::OtherFocusReason);
    });
    return alert;
}
