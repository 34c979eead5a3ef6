#pragma once

#include "Common/UI/DelegateConnections.h"

#include <QWidget>

class QLabel;
class QPushButton;
class StyledText;
class ToggleSwitch;
class TransparentButton;

// What the main view reports: one call per control.
class MainViewDelegate {
  public:
    virtual ~MainViewDelegate() = default;
    virtual void mainViewDidToggleSwitch(bool isOn) = 0;
    virtual void mainViewDidClickCenterButton() = 0;
    virtual void mainViewDidClickSettings(QPushButton* settingsButton) = 0;
    virtual void mainViewDidClickBug() = 0;
};

// The popover's content: a top bar with the claim, the bug button and the settings button;
// below it the logo, the main switch, the status title, the status text and the centre
// button. It lays the controls out and reports their actions through its signals, which
// setDelegate() connects to the delegate; what they show is set by its controller. Paints
// the theme's greys whenever it paints.
class MainView : public QWidget {
    Q_OBJECT

  public:
    explicit MainView(QWidget* parent = nullptr);

    // Reports the controls' actions to `delegate` while `context` (the delegate itself, or
    // its owner) lives; replaces the delegate set before. None: nothing is reported.
    void setDelegate(MainViewDelegate* delegate, const QObject* context);

    // Shows the bundle's image of that name as the logo, `logoHeight` high.
    void setLogoImage(const QString& name);
    // Names the logo by the title of the service mode in force.
    void setServiceModeTitle(const QString& title);
    QString logoImageName() const { return logoImageName_; }
    // The status title and text; together they describe the main switch.
    void setStatusTitle(const StyledText& title);
    void setStatusText(const StyledText& text);

    QLabel* logoImageView() const { return logoImageView_; }
    ToggleSwitch* mainSwitch() const { return mainSwitch_; }
    QLabel* infoTextField() const { return infoTextField_; }
    QLabel* statusTextField() const { return statusTextField_; }
    TransparentButton* centerButton() const { return centerButton_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* bugButton() const { return bugButton_; }
    QWidget* mainContentView() const { return mainContentView_; }
    QWidget* topBar() const { return topBar_; }

  signals:
    void didToggleSwitch(bool isOn);
    void didClickCenterButton();
    void didClickSettings(QPushButton* settingsButton);
    void didClickBug();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* makeTopBar();
    QWidget* makeMainContentView();
    QPushButton* makeIconButton(const char* objectName, const QString& accessibleName);
    // The top bar's icons take the text colour of the current look.
    void tintIcons();
    void describeSwitch();

    void mainSwitchChangedValue();
    void centerButtonClicked();
    void settingsButtonClicked();
    void bugButtonClicked();

    DelegateConnections delegateConnections_;
    QLabel* logoImageView_ = nullptr;
    ToggleSwitch* mainSwitch_ = nullptr;
    QLabel* infoTextField_ = nullptr;
    QLabel* statusTextField_ = nullptr;
    TransparentButton* centerButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* bugButton_ = nullptr;
    QWidget* mainContentView_ = nullptr;
    QWidget* topBar_ = nullptr;
    QString logoImageName_;
};
