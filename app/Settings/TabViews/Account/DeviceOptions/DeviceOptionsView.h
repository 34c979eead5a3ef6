#pragma once

#include <QWidget>
#include "Common/UI/DelegateConnections.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QBoxLayout;

// What the sheet's buttons ask for; implemented by the sheet's controller.
class DeviceOptionsViewDelegate {
  public:
    virtual ~DeviceOptionsViewDelegate() = default;
    virtual void didClickDone() = 0;
    virtual void didClickRemove() = 0;
};

// The device-options sheet: the nickname row over a row with a spinner and the remove and
// done buttons. The return key clicks done.
class DeviceOptionsView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 314;
    static constexpr int kHeight = 110;

    explicit DeviceOptionsView(QWidget* parent = nullptr);

    // Reports the two buttons to `delegate` while `context` (the delegate itself, or its
    // owner) lives; replaces the delegate set before. None: nothing is reported.
    void setDelegate(DeviceOptionsViewDelegate* delegate, const QObject* context);

    QLineEdit* nicknameTextField() const { return nicknameTextField_; }
    QWidget* buttonsStackView() const { return buttonsStackView_; }
    QProgressBar* loadingIndicator() const { return loadingIndicator_; }

  signals:
    void didClickDone();
    void didClickRemove();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    DelegateConnections delegateConnections_;
    void addNicknameRow(QBoxLayout* stack);
    void addButtonsRow(QBoxLayout* stack);

    QLineEdit* nicknameTextField_ = nullptr;  // children of this view
    QWidget* buttonsStackView_ = nullptr;     // never assigned
    QProgressBar* loadingIndicator_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};
