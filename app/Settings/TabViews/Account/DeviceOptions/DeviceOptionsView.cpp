/*
 * Builds the fixed-size device-options sheet: a nickname label and field above a trailing row
 * holding a hidden spinner and the Remove and Done buttons. Button clicks are re-emitted as the
 * view's own signals, and setDelegate forwards those signals to a DeviceOptionsViewDelegate.
 * Return or Enter anywhere in the sheet clicks Done. The controller sets the field's text, the
 * enabled state and the spinner through the accessors.
 */
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsView.h"

#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr int kSpinnerSize = 16;  // the small control size

// `key` is localised for the visible text, `name` becomes the object name, and the accessible name
// repeats the visible text.
QPushButton* makeButton(const QString& key, const QString& name) {
    auto* button = new QPushButton(localizedString(key));
    button->setObjectName(name);
    button->setAccessibleName(button->text());
    button->setFont(StyleConstants::buttonFont());
    button->setAutoDefault(false);  // the return key belongs to done alone
    return button;
}

}  // namespace

DeviceOptionsView::DeviceOptionsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceOptionsView"));
    setFixedSize(kWidth, kHeight);
    auto* stack = new QVBoxLayout(this);
    // The top margin is a fixed 24 px, while the sides and bottom use the shared margin.
    stack->setContentsMargins(int(StyleConstants::margin), 24, int(StyleConstants::margin),
                              int(StyleConstants::margin));
    stack->setSpacing(int(StyleConstants::stackSpacing));
    addNicknameRow(stack);
    addButtonsRow(stack);
}

void DeviceOptionsView::addNicknameRow(QBoxLayout* stack) {
    auto* row = new QHBoxLayout;
    row->setSpacing(int(StyleConstants::stackSpacing));
    // The colon is added after the localised text, so the translation itself has no colon.
    auto* label = new QLabel(localizedString(QStringLiteral("device-nickname")) + QLatin1Char(':'));
    label->setObjectName(QStringLiteral("nicknameLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(StyleConstants::titleFont());
    nicknameTextField_ = new QLineEdit;
    nicknameTextField_->setObjectName(QStringLiteral("nicknameTextField"));
    nicknameTextField_->setAccessibleName(localizedString(QStringLiteral("device-nickname")));
    nicknameTextField_->setFont(StyleConstants::textFont());
    // The buddy link makes the label's mnemonic move focus into the nickname field.
    label->setBuddy(nicknameTextField_);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(nicknameTextField_, 1, Qt::AlignVCenter);
    stack->addLayout(row);
}

void DeviceOptionsView::addButtonsRow(QBoxLayout* stack) {
    auto* row = new QHBoxLayout;
    row->setSpacing(int(StyleConstants::stackSpacing));
    row->addStretch(1);  // keeps the controls at the trailing edge

    loadingIndicator_ = new QProgressBar;
    loadingIndicator_->setObjectName(QStringLiteral("loadingIndicator"));
    loadingIndicator_->setAccessibleName(QStringLiteral("Working"));
    loadingIndicator_->setTextVisible(false);
    loadingIndicator_->setFixedSize(kSpinnerSize, kSpinnerSize);
    // A range of 0 to 1 shows an idle, determinate bar. The controller sets 0 to 0 to animate it,
    // and only while it is shown.
    loadingIndicator_->setRange(0, 1);
    loadingIndicator_->hide();

    QPushButton* remove =
        makeButton(QStringLiteral("remove-device"), QStringLiteral("removeButton"));
    doneButton_ = makeButton(QStringLiteral("done-button"), QStringLiteral("doneButton"));
    // The buttons feed the view's own signals instead of the delegate, so the delegate can be
    // replaced without touching the buttons.
    connect(remove, &QPushButton::clicked, this, &DeviceOptionsView::didClickRemove);
    connect(doneButton_, &QPushButton::clicked, this, &DeviceOptionsView::didClickDone);
    row->addWidget(loadingIndicator_, 0, Qt::AlignVCenter);
    row->addWidget(remove, 0, Qt::AlignVCenter);
    row->addWidget(doneButton_, 0, Qt::AlignVCenter);
    stack->addLayout(row);
}

void DeviceOptionsView::keyPressEvent(QKeyEvent* event) {
    // The return key is done's key equivalent, wherever the focus is in the sheet (the
    // nickname field and the buttons leave it to their parent).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        doneButton_->click();  // nothing while the button is disabled
        // The event is left accepted and not passed on, so Return does not also reach the window
        // holding the sheet.
        return;
    }
    QWidget::keyPressEvent(event);
}

void DeviceOptionsView::setDelegate(DeviceOptionsViewDelegate* delegate, const QObject* context) {
    // Each view signal is paired with the delegate method of the same name, Done with didClickDone
    // and Remove with didClickRemove.
    delegateConnections_.forward(
        this, delegate, context,
        {{&DeviceOptionsView::didClickDone, &DeviceOptionsViewDelegate::didClickDone},
         {&DeviceOptionsView::didClickRemove, &DeviceOptionsViewDelegate::didClickRemove}});
}
