#pragma once

#include "Platform/ViewController.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsView.h"
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsViewModel.h"

#include <QPointer>

#include <memory>

struct LoxoDevice;

// The device-options sheet: edits a device's nickname or removes the device. While the view
// model works every control is disabled and the spinner runs; an error is shown over the
// sheet, which stays open; otherwise it asks the controller that presented it to dismiss it
// (dismissViewController()). Main thread only.
class DeviceOptionsViewController final
    : public ViewController,
      public DeviceOptionsViewDelegate,
      public std::enable_shared_from_this<DeviceOptionsViewController> {
    Q_OBJECT

  public:
    DeviceOptionsViewController() = default;

    // A sheet for `device` (both nicknames its name, or its type when it has none) whose
    // view model refreshes it.
    static std::shared_ptr<DeviceOptionsViewController> make(const LoxoDevice& device);

    const std::shared_ptr<DeviceOptionsViewModelProtocol>& viewModel() const { return viewModel_; }
    void setViewModel(std::shared_ptr<DeviceOptionsViewModelProtocol> viewModel) {
        viewModel_ = std::move(viewModel);
    }
    DeviceOptionsView* mainView() const { return mainView_; }

    void updateView();

    void didClickDone() override;
    void didClickRemove() override;

  signals:
    // The work is done: the presenting controller, connected with itself as context,
    // dismisses `sheet`.
    void dismissViewController(DeviceOptionsViewController* sheet);

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    void controlTextDidChange(const QString& text);
    void beginWork();
    void finish(const LogResult& result);
    void displayError(const LogError& error);
    DeviceOptionsViewModelProtocol::Completion finishLater();

    std::shared_ptr<DeviceOptionsViewModelProtocol> viewModel_;
    QPointer<DeviceOptionsView> mainView_;
};

// Presents the options sheet of `device` over `presenter`'s window; the sheet closes itself
// when done.
void presentDeviceOptions(ViewController& presenter, const LoxoDevice& device);

// Enables or disables every control inside `view`; other widgets are searched the same way,
// controls are not searched further.
void setEnabledRecursively(QWidget* view, bool enabled);
