#pragma once

#include <QWidget>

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

    // Not owned: the controller that owns this view.
    DeviceOptionsViewDelegate* delegate() const { return delegate_; }
    void setDelegate(DeviceOptionsViewDelegate* delegate) { delegate_ = delegate; }

    QLineEdit* nicknameTextField() const { return nicknameTextField_; }
    QWidget* buttonsStackView() const { return buttonsStackView_; }
    QProgressBar* loadingIndicator() const { return loadingIndicator_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private slots:
    void doneButtonClicked();
    void removeButtonClicked();

  private:
    void addNicknameRow(QBoxLayout* stack);
    void addButtonsRow(QBoxLayout* stack);

    DeviceOptionsViewDelegate* delegate_ = nullptr;
    QLineEdit* nicknameTextField_ = nullptr;  // children of this view
    QWidget* buttonsStackView_ = nullptr;     // never assigned
    QProgressBar* loadingIndicator_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};
